// quorrin-test-servers: the tests' SSH server fixture as a command, for scripts (the demo).
//
// Reads one server a line from standard input, up to a line "start":
//
//     <name> <kind> <password>
//
// The password is the rest of the line (it never stands in an argument list). Kinds:
//     healthy        answers; backup report 0 (success), RAID status of a healthy mirror
//     degraded       as healthy, but the mirror has lost a disk ("[2/1] [U_]")
//     backup-failed  as healthy, but the backup report says 1 (failure)
//     no-backup      as healthy, but without backup report files
//     hang           the status probe hangs before it prints anything
//     closed         no server at all: a port where nothing listens (no password needed)
//
// Then starts the servers side by side, each in its own private namespaces, accepts their host
// key into PuTTY's cache under a private HOME, and prints one line per server, "<name> <port>",
// then "home <folder>" (the HOME whose .putty/sshhostkeys knows the servers) and "ready".
// The servers run until standard input ends or a SIGTERM, SIGINT or SIGHUP arrives; then every
// server is stopped and the private folder (below TMPDIR) removed. On failure it prints the
// reason on standard error and exits 1.
//
//     quorrin-test-servers --mdstat <kind>   prints the /proc/mdstat text of a kind and exits
//
// Needs root and unshare, as the tests do.

#include "support/SshServers.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using quorrin::testsupport::kDegradedMdstat;

using quorrin::testsupport::HangAt;
using quorrin::testsupport::SshServers;
using quorrin::testsupport::SshServerSetup;

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// The server description of a kind; none for an unknown kind. "closed" has one but starts no
// server.
std::optional<SshServerSetup> setupOf(const QString& kind)
{
    SshServerSetup setup;
    if (kind == QLatin1String("healthy") || kind == QLatin1String("closed"))
        return setup;
    if (kind == QLatin1String("degraded")) {
        setup.mdstat = QByteArray(kDegradedMdstat);
        return setup;
    }
    if (kind == QLatin1String("backup-failed")) {
        setup.backupReport = QByteArray("1\n");
        return setup;
    }
    if (kind == QLatin1String("no-backup")) {
        setup.backupReport.reset();
        setup.backupSuccess.reset();
        return setup;
    }
    if (kind == QLatin1String("hang")) {
        setup.hangAt = HangAt::Uptime;
        return setup;
    }
    return std::nullopt;
}

bool readLine(std::string* line)
{
    line->clear();
    bool any = false;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        any = true;
        if (c == '\n')
            return true;
        line->push_back(char(c));
    }
    return any;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "quorrin-test-servers: %s\n", qPrintable(message));
    return 1;
}

struct Wanted {
    QString name;
    QString kind;
    SshServerSetup setup;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--mdstat")) {
        const std::optional<SshServerSetup> setup = setupOf(args[1]);
        if (!setup)
            return fail(QStringLiteral("unknown kind \"%1\"").arg(args[1]));
        if (setup->mdstat)
            std::fwrite(setup->mdstat->constData(), 1, size_t(setup->mdstat->size()), stdout);
        return 0;
    }
    if (!args.isEmpty()) {
        std::fputs("Usage: quorrin-test-servers < description   (see the head of its source for the format)\n"
                   "       quorrin-test-servers --mdstat <kind>\n",
                   stderr);
        return 2;
    }

    QList<Wanted> wanted;
    std::string line;
    bool started = false;
    while (readLine(&line)) {
        const QString text = QString::fromStdString(line);
        if (text.trimmed().isEmpty() || text.trimmed().startsWith(QLatin1Char('#')))
            continue;
        if (text.trimmed() == QLatin1String("start")) {
            started = true;
            break;
        }
        const QStringList head = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (head.size() < 2)
            return fail(QStringLiteral("a server line needs a name and a kind"));
        Wanted server{head[0], head[1], {}};
        const std::optional<SshServerSetup> setup = setupOf(server.kind);
        if (!setup)
            return fail(QStringLiteral("unknown kind \"%1\" for %2").arg(server.kind, server.name));
        server.setup = *setup;
        // The password is everything after the kind and the one space that follows it.
        const qsizetype kindAt = text.indexOf(server.kind, text.indexOf(server.name) + server.name.size());
        server.setup.password = text.mid(kindAt + server.kind.size() + 1);
        if (server.kind != QLatin1String("closed") && server.setup.password.isEmpty())
            return fail(QStringLiteral("the server %1 needs a password").arg(server.name));
        wanted.append(server);
    }
    if (!started)
        return fail(QStringLiteral("standard input ended before the line \"start\""));
    if (const QString missing = SshServers::missingRequirement(); !missing.isEmpty())
        return fail(missing);

    if (::pipe(signalPipe) != 0)
        return fail(QStringLiteral("no pipe for signals"));
    struct sigaction action { };
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    SshServers servers;
    QList<SshServerSetup> setups;
    for (const Wanted& server : wanted) {
        if (server.kind != QLatin1String("closed"))
            setups.append(server.setup);
    }
    if (!setups.isEmpty() && !servers.start(setups))
        return fail(servers.errorString());

    int index = 0;
    for (const Wanted& server : wanted) {
        const quint16 port = server.kind == QLatin1String("closed") ? SshServers::refusedPort()
                                                                    : servers.server(index++).port;
        std::printf("%s %u\n", qPrintable(server.name), unsigned(port));
    }
    std::printf("home %s\nready\n", qPrintable(servers.homePath()));
    std::fflush(stdout);

    // Until standard input ends or a signal comes.
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || watched[1].revents != 0)
            break;
        if (watched[0].revents != 0) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
        }
    }
    servers.stopAll();
    return 0;
}
