#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorrin::files {

// Writes bytes as the whole file at path, or leaves the file as it was: through QSaveFile, into
// a new file in the same folder, synced, that then takes the path's place (keeping an existing
// file's permissions). The path is never written through: a symbolic link or anything else that
// is no regular file there is refused. Returns the problem in words ("... is a named pipe, not a
// regular file", the system's error text) when it could not.
std::optional<QString> writeWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace quorrin::files
