/*
 * Looks up the effective user's entry in the password database and returns one field of it,
 * decoded as a file name.
 */
#include "files/Account.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace quorrin::files {

namespace {

// One field of the effective user's entry, through the reentrant look-up.
template<typename Field> QString accountField(Field field)
{
    // sysconf gives -1 when the system names no size, so a fixed size is used then.
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(size > 0 ? size : 16384));
    struct passwd entry { };
    struct passwd* found = nullptr;
    // A return of 0 with no entry found means that the user has none.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return QString();
    const char* value = field(*found);
    // The value points into buffer, so it is copied into a QString before the buffer goes.
    return value == nullptr ? QString() : QFile::decodeName(value);
}

}  // namespace

QString accountName()
{
    return accountField([](const passwd& entry) { return entry.pw_name; });
}

QString accountHome()
{
    return accountField([](const passwd& entry) { return entry.pw_dir; });
}

}  // namespace quorrin::files
