/*
 * Puts the type bits of a file's mode into words. The empty result for a regular file lets
 * writeWholeFile use irregularKind as both test and message.
 */
#include "files/FileKind.h"

#include <sys/stat.h>

namespace quorrin::files {

QString fileKind(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    // Seen only in a mode from lstat, since stat follows the link.
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("a special file");
}

QString irregularKind(mode_t mode)
{
    return S_ISREG(mode) ? QString() : fileKind(mode);
}

}  // namespace quorrin::files
