// quorrin-askpass: the program that ssh runs (SSH_ASKPASS) when a login of the monitor or of
// quorrin-check asks for a password. It answers a password prompt, once, with the password that
// waits in the password channel named by QUORRIN_ASKPASS_FIFO: a FIFO of this user's own, fed
// before ssh started. Any other question (a key's passphrase, a host key) is refused, and so is a
// second prompt: the channel is empty by then. The password stands in no argument list, no
// environment and no file; it goes from the FIFO to standard output, which ssh reads.
// On the terminal of the host-key step (QUORRIN_ASKPASS_TERMINAL=1) any other question goes to
// the one at the terminal instead, and the answer typed there is ssh's.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRefused = 1;

// ssh's own prompt ("root@host's password: ") or a server's keyboard-interactive one
// ("Password: "), never a passphrase or a yes/no question.
bool isPasswordPrompt(const char* prompt)
{
    return strcasestr(prompt, "password") != nullptr && strcasestr(prompt, "passphrase") == nullptr
        && strcasestr(prompt, "yes/no") == nullptr;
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
    if (!isPasswordPrompt(argv[1])) {
        const char* terminal = std::getenv("QUORRIN_ASKPASS_TERMINAL");
        return terminal != nullptr && std::strcmp(terminal, "1") == 0 ? askTerminal(argv[1]) : kRefused;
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
