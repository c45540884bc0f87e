#include "remote/CaptureFile.h"

#include "files/FileKind.h"
#include "files/SystemError.h"
#include "remote/CaptureCap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorrin::remote {

namespace {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The capture files this program made and has not read back yet, by absolute path.
QHash<QString, FileIdentity>& createdCaptures()
{
    static auto* created = new QHash<QString, FileIdentity>;
    return *created;
}

QString absolute(const QString& file)
{
    return QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
}

bool isOwnRegularFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// The identity of the capture this program made under that absolute path, if any.
std::optional<FileIdentity> madeCapture(const QString& path)
{
    const QHash<QString, FileIdentity>& created = createdCaptures();
    return created.contains(path) ? std::optional(created.value(path)) : std::nullopt;
}

// Removes the file of that name when it is still, without following a link, the one with that
// identity; with mustBeOwn, only while it is also a regular file of this user's own.
void unlinkIfStill(const QByteArray& native, const FileIdentity& identity, bool mustBeOwn)
{
    struct stat info { };
    if (::lstat(native.constData(), &info) == 0 && (!mustBeOwn || isOwnRegularFile(info))
        && FileIdentity{info.st_dev, info.st_ino} == identity)
        ::unlink(native.constData());
}

}  // namespace

CreatedCapture::~CreatedCapture()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString captureFile(Probe probe)
{
    return probe == Probe::Status ? QStringLiteral("~mirl.tmp") : QStringLiteral("~mirl2.tmp");
}

QString CaptureError::message() const
{
    return QStringLiteral("The capture file %1 cannot be made: %2\n\nNo server was contacted. Fix the folder %3 "
                          "(it must exist, be writable by you alone, have room for the capture, and hold no file of "
                          "that name that is not yours), then check again.")
        .arg(file, reason, QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
}

CaptureCreation createCapture(const QString& file)
{
    CaptureCreation result;
    const QString path = absolute(file);
    const QByteArray native = QFile::encodeName(file);
    auto fail = [&](const QString& reason) {
        result.error = CaptureError{path, reason};
        return std::move(result);
    };

    struct stat info { };
    if (::lstat(native.constData(), &info) == 0) {
        // A file left by an earlier run (ours) is replaced; anything else is not ours to remove.
        if (!isOwnRegularFile(info)) {
            if (!S_ISREG(info.st_mode))
                return fail(QStringLiteral("a file of that name is there already and is %1.")
                                .arg(files::fileKind(info.st_mode)));
            return fail(QStringLiteral("a file of that name is there already and belongs to another user (uid %1).")
                            .arg(info.st_uid));
        }
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            return fail(QStringLiteral("the capture file left by an earlier run cannot be removed: %1.")
                            .arg(files::systemErrorText()));
        createdCaptures().remove(path);
    } else if (errno != ENOENT) {
        return fail(QStringLiteral("it cannot be examined: %1.").arg(files::systemErrorText()));
    }

    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return fail(QStringLiteral("another file of that name appeared while it was being made."));
        return fail(QStringLiteral("it cannot be created: %1.").arg(files::systemErrorText()));
    }
    if (::fstat(fd, &info) != 0 || ::fchmod(fd, 0600) != 0) {
        const QString reason = files::systemErrorText();
        ::close(fd);
        ::unlink(native.constData());
        return fail(QStringLiteral("it cannot be made private: %1.").arg(reason));
    }
    // Room for a whole answer, taken now: a filesystem that fills up while the client writes
    // (or that is full already) would otherwise cut the answer short, or leave it empty and
    // the server shown offline for a fault of this machine. The file's size stays 0.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(kCaptureCap + 1)) != 0 && (errno == ENOSPC || errno == EDQUOT)) {
        const QString reason = files::systemErrorText();
        ::close(fd);
        ::unlink(native.constData());
        return fail(QStringLiteral("there is no room for an answer of up to 1 MiB on its filesystem: %1.").arg(reason));
    }
    createdCaptures().insert(path, FileIdentity{info.st_dev, info.st_ino});
    result.capture.emplace(fd);
    return result;
}

std::optional<CaptureError> createEmptyCapture(const QString& file)
{
    return createCapture(file).error;
}

std::optional<QByteArray> ReadCapture(const QString& file)
{
    const QString path = absolute(file);
    const QByteArray native = QFile::encodeName(file);
    const std::optional<FileIdentity> made = madeCapture(path);

    // No link is followed and nothing waits: a FIFO planted here opens at once and is refused.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    const bool ours = ::fstat(fd, &info) == 0 && isOwnRegularFile(info)
        && (!made || *made == FileIdentity{info.st_dev, info.st_ino});
    if (!ours) {
        ::close(fd);
        return std::nullopt;
    }

    // Never more than the cap: the rest of a longer answer is not read. Nothing after the first
    // carriage return counts either, so reading stops there.
    QByteArray content;
    bool readFailed = false;
    char buffer[65536];
    while (content.size() < kCaptureCap) {
        const ssize_t n = ::read(fd, buffer,
                                 size_t(std::min<qint64>(qint64(sizeof buffer), kCaptureCap - content.size())));
        if (n > 0) {
            content.append(buffer, n);
            if (std::memchr(buffer, '\r', size_t(n)) != nullptr)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        readFailed = n < 0;
        break;
    }
    ::close(fd);
    // Removed only while it is still the file that was read.
    unlinkIfStill(native, FileIdentity{info.st_dev, info.st_ino}, /*mustBeOwn=*/false);
    createdCaptures().remove(path);
    if (readFailed || content.isEmpty())
        return std::nullopt;

    // The text ends at the first carriage return (a following line feed goes with it); a line
    // feed on its own is an ordinary character and stays in the text.
    const qsizetype carriageReturn = content.indexOf('\r');
    if (carriageReturn < 0)
        return content;
    return content.left(carriageReturn);
}

void removeCreatedCaptures()
{
    QHash<QString, FileIdentity>& created = createdCaptures();
    for (auto it = created.cbegin(); it != created.cend(); ++it) {
        unlinkIfStill(QFile::encodeName(it.key()), it.value(), /*mustBeOwn=*/true);
    }
    created.clear();
}

void removeCreatedCapture(const QString& file)
{
    const QString path = absolute(file);
    const std::optional<FileIdentity> made = madeCapture(path);
    createdCaptures().remove(path);
    if (!made)
        return;
    unlinkIfStill(QFile::encodeName(file), *made, /*mustBeOwn=*/true);
}

}  // namespace quorrin::remote
