#include "remote/PasswordChannel.h"

#include "files/SystemError.h"
#include "store/PasswordRule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorrin::remote {

namespace {

// Every channel that is alive. Never freed: a channel that dies during static destruction can
// still take itself out.
std::vector<PasswordChannel*>& liveChannels()
{
    static auto* channels = new std::vector<PasswordChannel*>;
    return *channels;
}

// Removes whatever is left on disk when the program ends normally.
struct CloseAtExit {
    ~CloseAtExit() { PasswordChannel::closeAll(); }
} closeAtExit;

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), files::systemErrorText());
}

}  // namespace

bool PasswordChannel::canCarry(const QString& password)
{
    return !store::loginPasswordProblem(password);
}

std::unique_ptr<PasswordChannel> PasswordChannel::open(const QString& password, QString* whyNot)
{
    auto fail = [whyNot](const QString& reason) {
        if (whyNot)
            *whyNot = reason;
        return std::unique_ptr<PasswordChannel>();
    };
    if (!canCarry(password))
        return fail(QStringLiteral("the password holds a line break and cannot be passed to the SSH client"));

    // mkdtemp() replaces the X's in place and creates the directory for this user only, so the
    // FIFO's path can be formed only afterwards.
    QByteArray templ = QFile::encodeName(QDir::tempPath()) + "/quorrin-pw-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        return fail(systemError("cannot create a private directory for the password"));
    const QByteArray fifo = templ + "/pw";
    if (::mkfifo(fifo.constData(), 0600) != 0) {
        const QString reason = systemError("cannot create the password FIFO");
        ::rmdir(templ.constData());
        return fail(reason);
    }
    // Opened for reading and writing: the open does not wait for a reader, and the data stays in
    // the FIFO until the client reads it.
    const int fd = ::open(fifo.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const QString reason = systemError("cannot open the password FIFO");
        ::unlink(fifo.constData());
        ::rmdir(templ.constData());
        return fail(reason);
    }
    // From here the channel owns the descriptor and both paths, so a failing return below cleans
    // up through its destructor.
    std::unique_ptr<PasswordChannel> channel(new PasswordChannel(templ, fifo, fd));

    QByteArray line = password.toUtf8();
    line.append('\n');
    qsizetype written = 0;
    // The descriptor does not block: when the pipe is full, write() fails and the open is refused,
    // instead of waiting for a client that has not been started. A partial write goes on at the
    // offset reached.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, static_cast<size_t>(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fill(line.begin(), line.end(), '\0');
            return fail(QStringLiteral("the password does not fit into the password FIFO"));
        }
        written += n;
    }
    std::fill(line.begin(), line.end(), '\0');
    return channel;
}

void PasswordChannel::closeAll()
{
    const std::vector<PasswordChannel*> channels = liveChannels();
    for (PasswordChannel* channel : channels)
        channel->close();
}

PasswordChannel::PasswordChannel(QByteArray directory, QByteArray fifo, int fd)
    : m_directory(std::move(directory)), m_fifo(std::move(fifo)), m_fd(fd)
{
    liveChannels().push_back(this);
}

PasswordChannel::~PasswordChannel()
{
    close();
    auto& channels = liveChannels();
    channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
}

QString PasswordChannel::path() const
{
    return QFile::decodeName(m_fifo);
}

// Tells that the bytes have left the FIFO, not that the login succeeded. A closed channel and a
// failed query count as drained too, which lets the timer in keepUntilRead() finish.
bool PasswordChannel::drained() const
{
    if (m_fd < 0)
        return true;
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0)
        return true;
    return waiting == 0;
}

void PasswordChannel::close()
{
    if (m_fd < 0)
        return;
    // Read back whatever the client left, so that no copy lingers in the pipe's buffer.
    char sink[256];
    // This descriptor is itself a writer, so the loop never meets an end of file; it ends because
    // a nonblocking read() of an empty FIFO fails.
    while (::read(m_fd, sink, sizeof sink) > 0) {
    }
    std::memset(sink, 0, sizeof sink);
    ::close(m_fd);
    // Marks the channel closed, so that a second close() returns at once. The FIFO goes before its
    // directory, since rmdir() takes only an empty one.
    m_fd = -1;
    ::unlink(m_fifo.constData());
    ::rmdir(m_directory.constData());
}

void keepUntilRead(std::unique_ptr<PasswordChannel> channel, std::chrono::milliseconds bound)
{
    if (!channel || !channel->isOpen())
        return;
    // The timer needs a running event loop; as a child of the application object it goes at the
    // latest with that.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(100);
    auto kept = std::shared_ptr<PasswordChannel>(std::move(channel));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, kept, clock, bound]() {
        // Checked every 100 ms, so a bound of 250 ms takes effect at about the 300 ms tick.
        if (kept->drained() || clock->hasExpired(bound.count())) {
            kept->close();
            timer->stop();
            // Deferred, because this code runs inside the timer's own signal; deleting the timer
            // also releases the captured channel.
            timer->deleteLater();
        }
    });
    timer->start();
}

}  // namespace quorrin::remote
