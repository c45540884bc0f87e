#include "remote/CaptureFolder.h"

#include "files/SystemError.h"
#include "remote/CaptureFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorrin::remote {

namespace {

// Every folder that is still there. Never freed: a folder removed during static destruction can
// still take itself out.
std::vector<CaptureFolder*>& liveFolders()
{
    static auto* folders = new std::vector<CaptureFolder*>;
    return *folders;
}

constexpr const char* kOwnerFile = ".owner";
constexpr const char* kFolderPrefix = "quorrin-cycle-";

// A process's start time in clock ticks after boot, field 22 of /proc/<pid>/stat; std::nullopt
// when there is no such process.
std::optional<qulonglong> processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // After the name: the state is field 3, the start time field 22.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    bool ok = false;
    const qulonglong start = fields.value(22 - 3).toULongLong(&ok);
    return ok ? std::optional<qulonglong>(start) : std::nullopt;
}

// The owner written into a folder: "<pid> <start time>".
QByteArray ownerText()
{
    const qint64 pid = ::getpid();
    return QByteArray::number(pid) + ' ' + QByteArray::number(processStartTime(pid).value_or(0)) + '\n';
}

void writeOwner(const QByteArray& folder)
{
    const QByteArray path = folder + '/' + kOwnerFile;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;  // the folder then stays for ever unowned: no other program removes it
    const QByteArray text = ownerText();
    [[maybe_unused]] const ssize_t written = ::write(fd, text.constData(), std::size_t(text.size()));
    ::close(fd);
}

// True when the folder (opened as dirFd) names an owner that has ended; false when it names one
// that runs, or none that can be read.
bool ownerIsGone(int dirFd)
{
    const int fd = ::openat(dirFd, kOwnerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info { };
    char buffer[64] = {};
    ssize_t size = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        size = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (size <= 0)
        return false;
    const QList<QByteArray> words = QByteArray(buffer, size).trimmed().split(' ');
    bool pidOk = false;
    bool startOk = false;
    const qint64 pid = words.value(0).toLongLong(&pidOk);
    const qulonglong start = words.value(1).toULongLong(&startOk);
    if (words.size() != 2 || !pidOk || !startOk || pid <= 0)
        return false;
    const std::optional<qulonglong> running = processStartTime(pid);
    return !running || *running != start;
}

// Removes every entry of the folder that is not a folder itself, then the folder, never following
// a link. Returns true when the folder went.
bool removeFolder(const QByteArray& path, int dirFd)
{
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info { };
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
    return ::rmdir(path.constData()) == 0;
}

}  // namespace

int CaptureFolder::removeLeftovers()
{
    const QString base = QDir::tempPath();
    if (base.isEmpty())
        return 0;
    int removed = 0;
    const QStringList names = QDir(base).entryList({QString::fromLatin1(kFolderPrefix) + u'*'},
                                                   QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(base + u'/' + name);
        const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0)
            continue;
        struct stat info { };
        if (::fstat(dirFd, &info) == 0 && info.st_uid == ::geteuid() && ownerIsGone(dirFd) && removeFolder(path, dirFd))
            ++removed;
        ::close(dirFd);
    }
    return removed;
}

std::unique_ptr<CaptureFolder> CaptureFolder::make(CaptureError* whyNot)
{
    // QDir::tempPath() is empty when the folder that TMPDIR names does not exist.
    const QString base = QDir::tempPath();
    if (base.isEmpty()) {
        if (whyNot) {
            *whyNot = CaptureError{qEnvironmentVariable("TMPDIR") + QStringLiteral("/quorrin-cycle-XXXXXX"),
                                   QStringLiteral("its private folder cannot be created: the temporary folder "
                                                  "(TMPDIR) does not exist.")};
        }
        return nullptr;
    }
    QByteArray templ = QFile::encodeName(base) + '/' + kFolderPrefix + "XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        if (whyNot) {
            *whyNot = CaptureError{
                QDir::toNativeSeparators(QFile::decodeName(templ)),
                QStringLiteral("its private folder cannot be created: %1.").arg(files::systemErrorText())};
        }
        return nullptr;
    }
    writeOwner(templ);
    return std::unique_ptr<CaptureFolder>(new CaptureFolder(QFile::decodeName(templ)));
}

void CaptureFolder::removeAll()
{
    // Each removal takes the folder out of the list.
    while (!liveFolders().empty())
        liveFolders().back()->remove();
}

CaptureFolder::CaptureFolder(QString path) : m_path(std::move(path))
{
    liveFolders().push_back(this);
}

CaptureFolder::~CaptureFolder()
{
    remove();
}

QString CaptureFolder::captureFile(int index)
{
    QString file = m_path + QStringLiteral("/~mirl-%1.tmp").arg(index);
    if (!m_files.contains(file))
        m_files.append(file);
    return file;
}

void CaptureFolder::remove()
{
    auto& folders = liveFolders();
    const auto at = std::find(folders.begin(), folders.end(), this);
    if (at == folders.end())
        return;
    folders.erase(at);
    for (const QString& file : std::as_const(m_files))
        removeCreatedCapture(file);
    m_files.clear();
    ::unlink(QFile::encodeName(m_path + u'/' + QLatin1String(kOwnerFile)).constData());
    // Only an empty folder goes: anything else in it is not ours to remove.
    ::rmdir(QFile::encodeName(m_path).constData());
}

}  // namespace quorrin::remote
