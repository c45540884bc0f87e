#include "support/FolderSwapper.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorrin::testsupport {

namespace {

// The messages of ssh's multiplexing protocol that a session takes (OpenSSH's PROTOCOL.mux).
constexpr std::uint32_t kHello = 0x00000001;
constexpr std::uint32_t kNewSession = 0x10000002;
constexpr std::uint32_t kAliveCheck = 0x10000004;
constexpr std::uint32_t kExitMessage = 0x80000004;
constexpr std::uint32_t kAlive = 0x80000005;
constexpr std::uint32_t kSessionOpened = 0x80000006;
constexpr std::uint32_t kVersion = 4;

// What follows runs in the forked child only: system calls on buffers of the stack, no allocation.

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

void putU32(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

std::uint32_t getU32(const unsigned char* at)
{
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}

// A packet of up to three numbers.
bool sendNumbers(int fd, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::size_t count)
{
    unsigned char packet[16];
    putU32(packet, std::uint32_t(4 * count));
    const std::uint32_t values[] = {a, b, c};
    for (std::size_t i = 0; i < count; ++i)
        putU32(packet + 4 + 4 * i, values[i]);
    return writeAll(fd, packet, 4 + 4 * count);
}

// Reads one packet; its type and its first number after it.
bool readPacket(int fd, std::uint32_t& type, std::uint32_t& first)
{
    unsigned char header[4];
    static unsigned char body[65536];
    if (!readAll(fd, header, sizeof header))
        return false;
    const std::uint32_t length = getU32(header);
    if (length < 4 || length > sizeof body || !readAll(fd, body, length))
        return false;
    type = getU32(body);
    first = length >= 8 ? getU32(body + 4) : 0;
    return true;
}

int receiveDescriptor(int fd)
{
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(fd, &message, 0) != 1)
        return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS)
        return -1;
    int received = -1;
    std::memcpy(&received, CMSG_DATA(header), sizeof received);
    return received;
}

// One session as a master answers it: hello, alive check, the session with the client's
// standard descriptors, the answer on its standard output, exit status 0.
bool answerSession(int client, const QByteArray& answer)
{
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    if (!sendNumbers(client, kHello, kVersion, 0, 2) || !readPacket(client, type, id) || type != kHello)
        return false;
    if (!readPacket(client, type, id) || type != kAliveCheck
        || !sendNumbers(client, kAlive, id, std::uint32_t(::getpid()), 3))
        return false;
    if (!readPacket(client, type, id) || type != kNewSession)
        return false;
    int descriptors[3];
    for (int& descriptor : descriptors)
        descriptor = receiveDescriptor(client);
    const bool written = descriptors[1] >= 0
        && writeAll(descriptors[1], answer.constData(), std::size_t(answer.size()));
    for (const int descriptor : descriptors) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    return written && sendNumbers(client, kSessionOpened, id, 7, 3) && sendNumbers(client, kExitMessage, 7, 0, 3);
}

[[noreturn]] void attack(uid_t uid, const QByteArray& swapped, const QByteArray& held, const QByteArray& fake,
                         const std::vector<QByteArray>& sockets, const QByteArray& answer, int counter)
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
        ::_exit(2);
    pollfd listeners[8];
    nfds_t count = 0;
    for (const QByteArray& path : sockets) {
        if (count == 8)
            break;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(fd, 16) != 0)
            ::_exit(3);
        ::chmod(path.constData(), 0777);
        listeners[count++] = {fd, POLLIN, 0};
    }
    const auto serve = [&](int timeoutMs) {
        if (::poll(listeners, count, timeoutMs) <= 0)
            return;
        for (nfds_t i = 0; i < count; ++i) {
            if ((listeners[i].revents & POLLIN) == 0)
                continue;
            const int client = ::accept4(listeners[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const timeval limit{2, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            if (answerSession(client, answer))
                writeAll(counter, "+", 1);
            ::close(client);
        }
    };
    for (;;) {
        ::rename(swapped.constData(), held.constData());
        ::symlink(fake.constData(), swapped.constData());
        serve(2);
        struct stat info { };
        if (::lstat(swapped.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            ::unlink(swapped.constData());
        ::rename(held.constData(), swapped.constData());
        serve(2);
    }
}

}  // namespace

FolderSwapper::FolderSwapper(uid_t uid, const QString& swapped, const QStringList& socketNames,
                             const QByteArray& answer)
    : m_swapped(QFile::encodeName(swapped))
{
    QByteArray fake = "/tmp/qswap-XXXXXX";
    if (::mkdtemp(fake.data()) == nullptr || ::chown(fake.constData(), uid, uid) != 0
        || ::chmod(fake.constData(), 0755) != 0) {
        m_error = QStringLiteral("cannot make the other user's folder");
        return;
    }
    m_fake = fake;
    std::vector<QByteArray> sockets;
    for (const QString& name : socketNames)
        sockets.push_back(m_fake + '/' + QFile::encodeName(name));
    const QByteArray held = m_swapped + ".held";
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe");
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        attack(uid, m_swapped, held, m_fake, sockets, answer, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        m_error = QStringLiteral("cannot fork");
        return;
    }
    m_pid = pid;
    m_counter = pipeEnds[0];
    ::fcntl(m_counter, F_SETFL, O_NONBLOCK);
}

FolderSwapper::~FolderSwapper()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        struct stat info { };
        if (::lstat(m_swapped.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            ::unlink(m_swapped.constData());
        ::rename((m_swapped + ".held").constData(), m_swapped.constData());
    }
    if (m_counter >= 0)
        ::close(m_counter);
    if (!m_fake.isEmpty())
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QFile::decodeName(m_fake)});
}

int FolderSwapper::answered()
{
    char bytes[256];
    ssize_t n = 0;
    while ((n = ::read(m_counter, bytes, sizeof bytes)) > 0)
        m_answered += int(n);
    return m_answered;
}

}  // namespace quorrin::testsupport
