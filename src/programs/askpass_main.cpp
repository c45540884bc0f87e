// quorrin-askpass: the program that ssh runs (SSH_ASKPASS) when a login of the monitor or of
// quorrin-check asks for a password. It answers the target server's login prompt, once, with the
// password that waits in the password channel named by QUORRIN_ASKPASS_FIFO: a FIFO of this
// user's own, fed before ssh started. The target's prompt is ssh's own for the login named by
// QUORRIN_ASKPASS_LOGIN ("user@host's password: ", or a server's keyboard-interactive
// "(user@host) Password: "), with the user and the host name that ssh's configuration gives the
// server. Any other question is refused: a key's passphrase, a host key, and the prompt of a jump
// host (ProxyJump), whose own ssh runs this program with the same environment; a second prompt
// finds the channel empty. When QUORRIN_ASKPASS_OWNER names the program that started the target's
// ssh, an ssh of another parent that asks for a password (a jump host's) is ended at its first
// prompt, so that the jump host sees no try at all. The password stands in no argument list, no
// environment and no file; it goes from the FIFO to standard output, which ssh reads.
// On the terminal of the host-key step (QUORRIN_ASKPASS_TERMINAL=1) any other question goes to
// the one at the terminal instead, and the answer typed there is ssh's.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRefused = 1;

// A question about a password of some login, never a passphrase or a yes/no question.
bool isPasswordPrompt(const char* prompt)
{
    return strcasestr(prompt, "password") != nullptr && strcasestr(prompt, "passphrase") == nullptr
        && strcasestr(prompt, "yes/no") == nullptr;
}

// ssh's own prompt for the login ("root@host's password: "), or a server's keyboard-interactive
// one that ssh names the login in ("(root@host) Password: ").
bool isTargetPrompt(const char* prompt, const char* login)
{
    if (login == nullptr || *login == '\0')
        return false;
    const size_t length = std::strlen(login);
    if (std::strncmp(prompt, login, length) == 0 && std::strcmp(prompt + length, "'s password: ") == 0)
        return true;
    if (prompt[0] != '(' || std::strncmp(prompt + 1, login, length) != 0 || prompt[1 + length] != ')')
        return false;
    const char* rest = prompt + 2 + length;
    return strcasecmp(rest, " Password: ") == 0 || strcasecmp(rest, " Password:") == 0;
}

// The parent of a process, from /proc/<pid>/stat; -1 when it cannot be read.
long parentOf(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char* close = std::strrchr(text, ')');
    char state = 0;
    long parent = -1;
    return close != nullptr && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 ? parent : -1;
}

// The ssh that asks was not started by the program that owns the login (it is a jump host's, run
// by the target's ssh): it is ended before it can send anything.
void endForeignSsh()
{
    const char* owner = std::getenv("QUORRIN_ASKPASS_OWNER");
    if (owner == nullptr || *owner == '\0')
        return;
    const long asking = static_cast<long>(::getppid());
    if (parentOf(asking) != std::strtol(owner, nullptr, 10))
        ::kill(static_cast<pid_t>(asking), SIGTERM);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Shows the question on the controlling terminal and hands on the line typed there.
int askTerminal(const char* prompt)
{
    const int terminal = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (terminal < 0)
        return kRefused;
    char answer[1024];
    size_t length = 0;
    bool complete = false;
    if (writeAll(terminal, prompt, std::strlen(prompt))) {
        while (length < sizeof answer - 1 && !complete) {
            const ssize_t n = ::read(terminal, answer + length, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            complete = answer[length] == '\n';
            if (!complete)
                ++length;
        }
    }
    ::close(terminal);
    return complete && writeAll(STDOUT_FILENO, answer, length) && writeAll(STDOUT_FILENO, "\n", 1) ? 0 : kRefused;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return kRefused;
    if (!isTargetPrompt(argv[1], std::getenv("QUORRIN_ASKPASS_LOGIN"))) {
        const char* terminal = std::getenv("QUORRIN_ASKPASS_TERMINAL");
        if (terminal != nullptr && std::strcmp(terminal, "1") == 0)
            return askTerminal(argv[1]);
        if (isPasswordPrompt(argv[1]))
            endForeignSsh();
        return kRefused;
    }
    const char* channel = std::getenv("QUORRIN_ASKPASS_FIFO");
    if (channel == nullptr || *channel == '\0')
        return kRefused;
    // Without waiting: the channel's writer keeps it open, and an empty channel has nothing left
    // to give.
    const int fd = ::open(channel, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return kRefused;
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 0077) != 0) {
        ::close(fd);
        return kRefused;
    }

    // The first line; the channel holds nothing else.
    char line[4096];
    size_t length = 0;
    bool complete = false;
    while (length < sizeof line && !complete) {
        const ssize_t n = ::read(fd, line + length, sizeof line - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const void* end = std::memchr(line + length, '\n', static_cast<size_t>(n));
        length += static_cast<size_t>(n);
        if (end != nullptr) {
            length = static_cast<size_t>(static_cast<const char*>(end) - line);
            complete = true;
        }
    }
    ::close(fd);
    const bool told = complete && writeAll(STDOUT_FILENO, line, length) && writeAll(STDOUT_FILENO, "\n", 1);
    explicit_bzero(line, sizeof line);
    return told ? 0 : kRefused;
}
