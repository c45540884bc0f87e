#pragma once

// Prometheus's own check of a text exposition, through its promtool program.

#include <QByteArray>
#include <QString>

namespace quorrin::testsupport {

// The promtool program found on the PATH; empty when it is not installed.
QString promtoolProgram();

// What promtool says against the exposition ("promtool check metrics"); empty when it accepts it.
// A promtool that is missing, cannot start, does not end in time or ends otherwise than by a
// clean exit says so too.
QString promtoolComplaints(const QByteArray& exposition);

}  // namespace quorrin::testsupport
