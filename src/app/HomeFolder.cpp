/*
 * Finds the user's home folder, from HOME first and the password database second, and puts the
 * database's answer into the environment.
 */
#include "app/HomeFolder.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace quorrin::app {

QString accountHome()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it knows no limit; 16384 bytes are used then.
    std::vector<char> buffer(std::size_t(size > 0 ? size : 16384));
    struct passwd entry { };
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 for an unknown user too and leaves found null, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr)
        return QString();
    return QFile::decodeName(found->pw_dir);
}

QString settleHome()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QFile::decodeName(home);
    const QString fromDatabase = accountHome();
    if (!fromDatabase.isEmpty())
        qputenv("HOME", QFile::encodeName(fromDatabase));
    return fromDatabase;
}

}  // namespace quorrin::app
