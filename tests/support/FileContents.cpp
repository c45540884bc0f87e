#include "support/FileContents.h"

#include <QFile>

#include <sys/stat.h>

namespace quorrin::testsupport {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned fileMode(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 01000000;
    return info.st_mode & 07777;
}

}  // namespace quorrin::testsupport
