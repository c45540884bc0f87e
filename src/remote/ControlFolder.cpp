#include "remote/ControlFolder.h"

#include "files/SystemError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::remote {

namespace {

constexpr char kLockName[] = "lock";
constexpr char kSharedName[] = "c";      // quorrin-check's folder
constexpr char kOwnPrefix[] = "m-";      // a monitor's folder, locked
constexpr char kNewPrefix[] = "n-";      // a monitor's folder before its lock is held
constexpr int kOwnNameLength = 8;        // "m-" and six characters
constexpr qint64 kStaleNewSeconds = 60;  // a folder still new after this was left by a killed start

QString shown(const QByteArray& path)
{
    return QDir::toNativeSeparators(QFile::decodeName(path));
}

// Where the control folder is: its parent (not yet resolved) and its name there.
struct Place {
    QByteArray parent;
    QByteArray name;
};

QByteArray userFolderName()
{
    return "quorrin-ssh-" + QByteArray::number(::geteuid());
}

// The parent as the kernel resolves it now, without links: the path that ssh is given.
std::optional<QByteArray> resolved(const QByteArray& path, QString& refusal)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (real == nullptr) {
        refusal = QStringLiteral("the folder %1 cannot be reached: %2").arg(shown(path), files::systemErrorText(errno));
        return std::nullopt;
    }
    const QByteArray result(real);
    std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    return result;
}

// The place whose sockets' paths fit: the runtime folder's, else the temporary folder's, and
// /tmp's when the first one's would be too long.
std::optional<Place> choosePlace(QString& refusal)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const Place first = !runtime.isEmpty() && runtime.startsWith('/')
        ? Place{runtime, "quorrin"}
        : Place{QFile::encodeName(QDir::tempPath()), userFolderName()};
    const std::optional<QByteArray> parent = resolved(first.parent, refusal);
    if (!parent)
        return std::nullopt;
    // The folder, "/", the session's folder, "/" and the socket's name.
    const auto fits = [](const QByteArray& folder, const QByteArray& name) {
        return folder.size() + 1 + name.size() + 1 + kOwnNameLength + 1 + kSocketNameLength <= kLongestSocketPath;
    };
    if (fits(*parent, first.name))
        return Place{*parent, first.name};
    if (fits("/tmp", userFolderName()))
        return Place{"/tmp", userFolderName()};
    refusal = QStringLiteral("the folder %1 is too long for the sockets' paths").arg(shown(*parent));
    return std::nullopt;
}

// A folder that no other user can change: this user's or root's, and writable by nobody else
// unless it is sticky (where each one renames and removes only what is his own).
std::optional<QString> unsafeFolder(const struct stat& info)
{
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return QStringLiteral("belongs to another user (uid %1)").arg(info.st_uid);
    if ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0)
        return QStringLiteral("can be written by other users and is not sticky");
    return std::nullopt;
}

// Opens the resolved folder by walking it from "/" one folder at a time, without following a
// link, each one (the last included) safe to hold the next; -1 (and the refusal) otherwise.
int openSafeFolder(const QByteArray& path, QString& refusal)
{
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    QByteArray walked = "/";
    QList<QByteArray> parts = path.split('/');
    parts << QByteArray();  // the last folder is looked at too
    for (const QByteArray& part : parts) {
        struct stat info { };
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            refusal =
                QStringLiteral("the folder %1 cannot be read: %2").arg(shown(walked), files::systemErrorText(errno));
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        if (const std::optional<QString> problem = unsafeFolder(info)) {
            refusal = QStringLiteral("the folder %1 %2").arg(shown(walked), *problem);
            ::close(fd);
            return -1;
        }
        if (part.isEmpty())
            continue;
        const int next = ::openat(fd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        walked = walked.endsWith('/') ? walked + part : walked + '/' + part;
        if (next < 0) {
            refusal =
                QStringLiteral("the folder %1 cannot be opened: %2").arg(shown(walked), files::systemErrorText(error));
            return -1;
        }
        fd = next;
    }
    return fd;
}

// This user's folder in an opened one, mode 0700, made when missing (create), opened without
// following a link; -1 (and the refusal; none for one that is missing and not to be made).
int openOwnFolder(int parentFd, const QByteArray& name, bool create, const QByteArray& path, QString& refusal)
{
    if (create && ::mkdirat(parentFd, name.constData(), 0700) != 0 && errno != EEXIST) {
        refusal = QStringLiteral("the folder %1 cannot be made: %2").arg(shown(path), files::systemErrorText(errno));
        return -1;
    }
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            refusal = QStringLiteral("%1 is not a folder (a symbolic link or another file)").arg(shown(path));
        else if (errno != ENOENT || create)
            refusal =
                QStringLiteral("the folder %1 cannot be opened: %2").arg(shown(path), files::systemErrorText(errno));
        return -1;
    }
    struct stat info { };
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        refusal = QStringLiteral("the folder %1 belongs to another user (uid %2)").arg(shown(path)).arg(info.st_uid);
        ::close(fd);
        return -1;
    }
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        refusal =
            QStringLiteral("the folder %1 cannot be made private: %2").arg(shown(path), files::systemErrorText(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

// The names in an opened folder (its descriptor stays open).
QList<QByteArray> entries(int folderFd)
{
    QList<QByteArray> names;
    const int fd = ::dup(folderFd);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

QByteArray randomName(const char* prefix)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(prefix);
    while (name.size() < kOwnNameLength)
        name += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)];
    return name;
}

// The control folder, opened; -1 and the refusal otherwise. Its path in folderPath.
int openControlFolder(bool create, QByteArray& folderPath, QString& refusal)
{
    const std::optional<Place> place = choosePlace(refusal);
    if (!place)
        return -1;
    const int parent = openSafeFolder(place->parent, refusal);
    if (parent < 0)
        return -1;
    folderPath = place->parent + '/' + place->name;
    const int fd = openOwnFolder(parent, place->name, create, folderPath, refusal);
    ::close(parent);
    return fd;
}

}  // namespace

ControlFolder::ControlFolder(ConnectionLife life)
{
    QByteArray folderPath;
    m_folderFd = openControlFolder(true, folderPath, m_refusal);
    if (m_folderFd < 0)
        return;
    if (life == ConnectionLife::BeyondProgram) {
        m_ownName = kSharedName;
        m_ownFd = openOwnFolder(m_folderFd, m_ownName, true, folderPath + '/' + m_ownName, m_refusal);
    } else {
        // Made under a new name, locked, then renamed: a folder named as the monitor's always
        // holds its lock, so no start takes one that is just being made for a leftover.
        for (int attempt = 0; attempt < 16 && m_ownFd < 0; ++attempt) {
            const QByteArray fresh = randomName(kNewPrefix);
            if (::mkdirat(m_folderFd, fresh.constData(), 0700) != 0) {
                if (errno == EEXIST)
                    continue;
                m_refusal = QStringLiteral("no folder can be made in %1: %2")
                                .arg(shown(folderPath), files::systemErrorText(errno));
                break;
            }
            const int own = ::openat(m_folderFd, fresh.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int lock = own < 0
                ? -1
                : ::openat(own, kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            QByteArray name = kOwnPrefix + fresh.mid(int(std::strlen(kNewPrefix)));
            if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0
                && ::renameat2(m_folderFd, fresh.constData(), m_folderFd, name.constData(), RENAME_NOREPLACE) == 0) {
                m_ownFd = own;
                m_lockFd = lock;
                m_ownName = name;
                break;
            }
            m_refusal = QStringLiteral("no folder of its own can be made in %1: %2")
                            .arg(shown(folderPath), files::systemErrorText(errno));
            if (lock >= 0) {
                ::unlinkat(own, kLockName, 0);
                ::close(lock);
            }
            if (own >= 0)
                ::close(own);
            ::unlinkat(m_folderFd, fresh.constData(), AT_REMOVEDIR);
        }
    }
    if (m_ownFd >= 0) {
        m_refusal.clear();
        m_path = QFile::decodeName(folderPath + '/' + m_ownName);
    }
}

ControlFolder::~ControlFolder()
{
    if (m_lockFd >= 0) {
        const QList<QByteArray> left = entries(m_ownFd);
        if (left == QList<QByteArray>{kLockName}) {
            ::unlinkat(m_ownFd, kLockName, 0);
            ::unlinkat(m_folderFd, m_ownName.constData(), AT_REMOVEDIR);
        }
        ::close(m_lockFd);
    }
    if (m_ownFd >= 0)
        ::close(m_ownFd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

QString ControlFolder::socketName(const QString& sshProgram, const QString& destination, const QString& storedPort)
{
    const QByteArray name = QCryptographicHash::hash(
        QStringList{sshProgram, destination, storedPort}.join(QChar(0)).toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(name.toHex().left(kSocketNameLength));
}

ControlFolder::Leftover::Leftover(int folderFd, QByteArray name, int ownFd, int lockFd, QString path)
    : m_folderFd(folderFd), m_name(std::move(name)), m_ownFd(ownFd), m_lockFd(lockFd), m_path(std::move(path))
{ }

ControlFolder::Leftover::~Leftover()
{
    for (const int fd : {m_lockFd, m_ownFd, m_folderFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QStringList ControlFolder::Leftover::sockets() const
{
    QStringList paths;
    for (const QByteArray& name : entries(m_ownFd)) {
        struct stat info { };
        if (::fstatat(m_ownFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(info.st_mode))
            paths << m_path + QLatin1Char('/') + QFile::decodeName(name);
    }
    return paths;
}

void ControlFolder::Leftover::remove()
{
    for (const QByteArray& name : entries(m_ownFd))
        ::unlinkat(m_ownFd, name.constData(), 0);
    ::unlinkat(m_folderFd, m_name.constData(), AT_REMOVEDIR);
}

std::vector<std::unique_ptr<ControlFolder::Leftover>> ControlFolder::takeLeftovers()
{
    std::vector<std::unique_ptr<Leftover>> found;
    QByteArray folderPath;
    QString refusal;
    const int folderFd = openControlFolder(false, folderPath, refusal);
    if (folderFd < 0)
        return found;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QByteArray& name : entries(folderFd)) {
        const bool own = name.startsWith(kOwnPrefix);
        if (!own && !name.startsWith(kNewPrefix))
            continue;
        const int ownFd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info { };
        if (ownFd < 0 || ::fstat(ownFd, &info) != 0 || info.st_uid != ::geteuid()
            || (!own && now - qint64(info.st_mtime) < kStaleNewSeconds)) {
            if (ownFd >= 0)
                ::close(ownFd);
            continue;
        }
        // A monitor's folder without its lock was being removed at its end.
        const int lockFd = ::openat(ownFd, kLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd);
            ::close(ownFd);
            continue;  // its monitor runs
        }
        found.push_back(std::make_unique<Leftover>(::dup(folderFd), name, ownFd, lockFd,
                                                   QFile::decodeName(folderPath + '/' + name)));
    }
    ::close(folderFd);
    return found;
}

}  // namespace quorrin::remote
