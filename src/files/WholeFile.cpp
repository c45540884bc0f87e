/*
 * Replaces a file in one go or reports why not. What is at the path is checked first, then the
 * bytes go to a temporary file that takes the path only at commit.
 */
#include "files/WholeFile.h"

#include "files/FileKind.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>

namespace quorrin::files {

std::optional<QString> writeWholeFile(const QString& path, const QByteArray& bytes)
{
    struct stat existing { };
    // lstat looks at a link itself, not its target. If it fails, as for a new file, QSaveFile goes
    // on and reports any problem.
    if (::lstat(QFile::encodeName(path).constData(), &existing) == 0) {
        const QString kind = irregularKind(existing.st_mode);
        if (!kind.isEmpty())
            return QStringLiteral("it is %1, not a regular file, and is not written through").arg(kind);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        // Kept before cancelling, which sets an error text of its own.
        const QString problem = file.errorString();
        file.cancelWriting();
        return problem;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

}  // namespace quorrin::files
