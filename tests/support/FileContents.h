#pragma once

// What the tests read of a file: its bytes and its permission bits.

#include <QByteArray>
#include <QString>

namespace quorrin::testsupport {

// The whole file; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// The permission bits (07777) of what stands at the path, a link not followed; 01000000, which
// matches no mode, when nothing does.
unsigned fileMode(const QString& path);

}  // namespace quorrin::testsupport
