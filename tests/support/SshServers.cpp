#include "support/SshServers.h"

#include "remote/PasswordChannel.h"
#include "remote/ProcessTable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorrin::testsupport {

namespace {

constexpr int kStartSeconds = 15;
// An absolute path, because sshd runs itself again for its connections and refuses to start under
// a relative name.
constexpr char kSshd[] = "/usr/sbin/sshd";

// Mount points that the servers cover; the fixture's folder must not lie below one of them.
bool underCoveredMount(const QString& path)
{
    // A fixture folder below one of these would vanish from the start script's view once a tmpfs
    // is mounted there. The added slash compares whole path parts: "/run/user/0" is covered,
    // "/runner" is not.
    for (const char* covered : {"/root", "/run", "/proc", "/var/log", "/usr/local/bin"}) {
        const QString prefix = QString::fromLatin1(covered);
        if (path == prefix || path.startsWith(prefix + QLatin1Char('/')))
            return true;
    }
    return false;
}

QString folderTemplate()
{
    QString base = QDir::tempPath();
    // The canonical path is tested, so a temporary folder that is a symbolic link into a covered
    // place is noticed too.
    if (underCoveredMount(QDir(base).canonicalPath()))
        base = QStringLiteral("/tmp");
    return base + QStringLiteral("/quorrin-sshd-XXXXXX");
}

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    // A quote inside closes the quoted text, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool writeFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure. The permissions are set afterwards by an explicit change
    // of mode, so the umask of the test has no say in them.
    if (file.write(content) != content.size())
        return false;
    file.close();
    return QFile::setPermissions(path, permissions);
}

QByteArray withLineEnds(QByteArray text, bool crlf)
{
    // Existing CRLF ends are first reduced to LF, or they would get a second CR: "a\r\nb\n"
    // becomes "a\nb\n" and then "a\r\nb\r\n".
    if (crlf)
        text.replace("\r\n", "\n").replace("\n", "\r\n");
    return text;
}

// sha512-crypt hash of the password; the password travels on standard input only.
std::optional<QByteArray> passwordHash(const QString& password, QString* error)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")});
    if (!openssl.waitForStarted(10000)) {
        *error = QStringLiteral("openssl cannot be started: ") + openssl.errorString();
        return std::nullopt;
    }
    // With -stdin, openssl reads one password per line, so the line end closes the password and
    // the closed channel ends the input.
    openssl.write(password.toUtf8() + '\n');
    openssl.closeWriteChannel();
    openssl.waitForFinished(10000);
    const QByteArray hash = openssl.readAllStandardOutput().trimmed();
    // "$6$" is the mark of a sha512-crypt hash, so an output of any other form is refused even
    // when the exit code is 0.
    if (openssl.exitCode() != 0 || !hash.startsWith("$6$")) {
        *error = QStringLiteral("openssl passwd failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return std::nullopt;
    }
    return hash;
}

// The user id of the fixture's non-root login user: one no account of the machine has.
constexpr int kLoginUserId = 47110;

// /etc/shadow with root's hash replaced, and a line for the login user when there is one.
std::optional<QByteArray> shadowWithRootHash(const QByteArray& hash, const QString& loginUser, QString* error)
{
    QFile shadow(QStringLiteral("/etc/shadow"));
    if (!shadow.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("/etc/shadow cannot be read");
        return std::nullopt;
    }
    QList<QByteArray> lines = shadow.readAll().split('\n');
    bool found = false;
    for (QByteArray& line : lines) {
        // The colon belongs to the test, so an account whose name merely starts with "root" is
        // left alone. Only the second field changes: "root:*:19000:0" becomes
        // "root:<hash>:19000:0", which also gives a password to a root account that is locked on
        // the machine.
        if (!line.startsWith("root:"))
            continue;
        QList<QByteArray> fields = line.split(':');
        if (fields.size() < 2)
            continue;
        fields[1] = hash;
        line = fields.join(':');
        found = true;
    }
    if (!found) {
        *error = QStringLiteral("/etc/shadow has no line for root");
        return std::nullopt;
    }
    QByteArray shadowText = lines.join('\n');
    if (!loginUser.isEmpty()) {
        if (!shadowText.endsWith('\n'))
            shadowText += '\n';
        // The login user gets the same hash as root, so setup.password opens both accounts. The
        // numbers are the password's age fields, with 99999 days as the longest age.
        shadowText += loginUser.toUtf8() + ':' + hash + ":19000:0:99999:7:::\n";
    }
    return shadowText;
}

// /etc/passwd with a line for the login user, whose home is /tmp (a folder it may enter).
std::optional<QByteArray> passwdWithLoginUser(const QString& loginUser, QString* error)
{
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("/etc/passwd cannot be read");
        return std::nullopt;
    }
    QByteArray text = passwd.readAll();
    if (!text.endsWith('\n'))
        text += '\n';
    // %2 stands twice, for user id and group id: "tester" gives "tester:x:47110:47110:...". The x
    // sends the password check to the shadow file, where shadowWithRootHash() adds the matching
    // line.
    text += QStringLiteral("%1:x:%2:%2:Quorrin fixture user:/tmp:/bin/sh\n").arg(loginUser).arg(kLoginUserId).toUtf8();
    return text;
}

const char* permitRootLogin(RootLogin login)
{
    // There is no default label, so a compiler can warn when a new RootLogin value is not handled;
    // the return after the switch refuses root for a value outside the enumeration.
    switch (login) {
    case RootLogin::Password: return "yes";
    case RootLogin::KeyOnly: return "prohibit-password";
    case RootLogin::Refused: return "no";
    }
    return "no";
}

}  // namespace

store::LoginCredentials SshServer::credentials() const
{
    store::LoginCredentials credentials{QStringLiteral("127.0.0.1"), portText(), setup.password};
    credentials.portStored = true;
    return credentials;
}

store::LoginCredentials SshServer::keyCredentials() const
{
    // Same host and port as credentials(), but without the password, so that a login has to
    // succeed by a key.
    store::LoginCredentials credentials{QStringLiteral("127.0.0.1"), portText(), QString()};
    credentials.portStored = true;
    return credentials;
}

// One server and its process. The unshare pointer is owned: waitListening() or stopRunning()
// deletes it and sets it to null, and null means that no process is held, which the retry in
// start(), stopRunning() and setUptime() rely on. Each object sits behind a unique_ptr, so a
// reference from server() survives when more servers are added.
struct SshServers::Running {
    SshServer server;
    QString directory;
    QString log;
    QProcess* unshare = nullptr;
};

QString SshServers::missingRequirement()
{
    // The checks run from cheap to costly and stop at the first thing missing, so the trial of
    // namespaces only happens when the programs are there.
    if (::geteuid() != 0)
        return QStringLiteral("real SSH servers need root (private mount namespaces); not running as root");
    for (const char* program : {"unshare", "mount", "ssh-keygen", "openssl", "plink"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("real SSH servers need '%1', which is not on PATH").arg(QLatin1String(program));
    }
    if (!QFileInfo(QString::fromLatin1(kSshd)).isExecutable())
        return QStringLiteral("real SSH servers need %1 (openssh-server), which is missing").arg(QLatin1String(kSshd));
    // Root alone is not enough where the sandbox forbids new namespaces: try one, once.
    static const bool namespacesWork = QProcess::execute(QStringLiteral("unshare"),
                                                         {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                          QStringLiteral("private"), QStringLiteral("--pid"),
                                                          QStringLiteral("--fork"), QStringLiteral("true")})
        == 0;
    if (!namespacesWork)
        return QStringLiteral("real SSH servers need private mount and pid namespaces, which unshare cannot make here");
    return {};
}

SshServers::SshServers() : m_folder(folderTemplate())
{
    // All three variables are saved before the first possible return, because the destructor
    // restores them even when the folder could not be made.
    m_hadHome = qEnvironmentVariableIsSet("HOME");
    m_oldHome = qgetenv("HOME");
    m_hadPuttyDir = qEnvironmentVariableIsSet("PUTTYDIR");
    m_oldPuttyDir = qgetenv("PUTTYDIR");
    m_hadAgent = qEnvironmentVariableIsSet("SSH_AUTH_SOCK");
    m_oldAgent = qgetenv("SSH_AUTH_SOCK");
    // Without this, plink could log in with a key from the user's own agent, and a test of
    // password logins would prove nothing.
    qunsetenv("SSH_AUTH_SOCK");
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot create the fixture folder: ") + m_folder.errorString();
        return;
    }
    QDir(m_folder.path()).mkpath(QStringLiteral("home"));
    // PuTTY's own folder, named outright: otherwise it may find the user's real ~/.putty.
    qputenv("HOME", QFile::encodeName(homePath()));
    qputenv("PUTTYDIR", QFile::encodeName(homePath() + QStringLiteral("/.putty")));
}

SshServers::~SshServers()
{
    // The servers go first: their files lie in m_folder, which is removed only after this body,
    // when the members are destroyed.
    stopAll();
    if (m_hadHome)
        qputenv("HOME", m_oldHome);
    else
        qunsetenv("HOME");
    if (m_hadPuttyDir)
        qputenv("PUTTYDIR", m_oldPuttyDir);
    else
        qunsetenv("PUTTYDIR");
    if (m_hadAgent)
        qputenv("SSH_AUTH_SOCK", m_oldAgent);
    else
        qunsetenv("SSH_AUTH_SOCK");
}

QString SshServers::homePath() const
{
    return m_folder.path() + QStringLiteral("/home");
}

QString SshServers::folderPath() const
{
    return m_folder.path();
}

QString SshServers::knownHostsLine(int index) const
{
    QFile publicKey(m_hostKey + QStringLiteral(".pub"));
    if (!publicKey.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> fields = publicKey.readAll().trimmed().split(' ');
    if (fields.size() < 2)
        return QString();
    return QStringLiteral("[127.0.0.1]:%1 %2 %3")
        .arg(server(index).portText(), QString::fromLatin1(fields.at(0)), QString::fromLatin1(fields.at(1)));
}

const SshServer& SshServers::server(int index) const
{
    // An index stays valid after stop(), which ends the process but keeps the entry.
    return m_servers.at(static_cast<size_t>(index))->server;
}

int SshServers::logins(int index) const
{
    // Counts lines of sshd's own log. The server whose host key was learnt by a real plink login
    // in acceptHostKey() already has one such line when root may use a password, so a test should
    // compare with the count taken before its own logins.
    QFile log(m_servers.at(static_cast<size_t>(index))->log);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return int(log.readAll().count("Accepted password for root"));
}

int SshServers::failedPasswords(int index) const
{
    QFile log(m_servers.at(static_cast<size_t>(index))->log);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    // No user name in the pattern, so failures of root and of other users add up.
    return int(log.readAll().count("Failed password for"));
}

int SshServers::keyLogins(int index, const QString& user) const
{
    QFile log(m_servers.at(static_cast<size_t>(index))->log);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    // The space after the name ends it: a count for "tom" does not take in the logins of "tommy".
    return int(log.readAll().count(QStringLiteral("Accepted publickey for %1 ").arg(user).toUtf8()));
}

namespace {

// A TCP socket bound to a port of 127.0.0.1 that the system chose, not listening; -1 on failure.
int boundLoopbackSocket(quint16* port)
{
    // Close-on-exec matters for refusedPort(), which keeps its socket: the programs started later
    // must not inherit it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The zeroed address leaves the port at 0, which asks the kernel to choose one; getsockname()
    // then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

quint16 SshServers::freePort()
{
    quint16 port = 0;
    // The port is free only at the moment of asking, since the socket is closed again before
    // anyone else can bind to it. start() makes up for a port lost in between by launching again.
    const int fd = boundLoopbackSocket(&port);
    if (fd < 0)
        return 0;
    ::close(fd);
    return port;
}

quint16 SshServers::refusedPort()
{
    // A bound socket that does not listen makes the kernel refuse connections, and while it is
    // held no other program can be given the port. Each successful call therefore uses up one
    // descriptor; 0 tells of a failure.
    quint16 port = 0;
    // Held, not closed: the descriptor ends with the program.
    return boundLoopbackSocket(&port) < 0 ? 0 : port;
}

int SshServers::start(const SshServerSetup& setup)
{
    // The explicit list selects the batch overload. A successful batch of one is appended at the
    // end, so its index is the count less one.
    return start(QList<SshServerSetup>{setup}) ? count() - 1 : -1;
}

bool SshServers::start(const QList<SshServerSetup>& setups)
{
    // m_error still holds the constructor's message here.
    if (!m_folder.isValid())
        return false;
    if (const QString missing = missingRequirement(); !missing.isEmpty()) {
        m_error = missing;
        return false;
    }
    // One host key is made at the first start and shared by all servers, which is what lets
    // acceptHostKey() reuse a cache entry. The member is set only after ssh-keygen succeeded, so a
    // failed attempt is repeated by the next start.
    if (m_hostKey.isEmpty()) {
        const QString key = m_folder.path() + QStringLiteral("/host_ed25519");
        const int rc = QProcess::execute(QStringLiteral("ssh-keygen"),
                                         {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                          QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                                          QStringLiteral("quorrin-test"), QStringLiteral("-f"), key});
        if (rc != 0) {
            m_error = QStringLiteral("ssh-keygen failed");
            return false;
        }
        m_hostKey = key;
    }

    // The batch stays here until every server is ready, so m_servers gets all of it or nothing.
    // The lambda stops what already runs and returns false, and m_error keeps the reason of the
    // first failure.
    std::vector<std::unique_ptr<Running>> started;
    auto abandon = [this, &started]() {
        for (auto& server : started)
            stopRunning(*server);
        return false;
    };
    for (const SshServerSetup& setup : setups) {
        auto server = std::make_unique<Running>();
        server->server.setup = setup;
        // The serial also grows for batches that fail, so a new server never finds files left by
        // an earlier one.
        server->directory = m_folder.path() + QStringLiteral("/server-%1").arg(++m_serial);
        if (!launch(*server)) {
            started.push_back(std::move(server));
            return abandon();
        }
        started.push_back(std::move(server));
    }
    // All servers are launched before the first is waited for, so their start times overlap
    // instead of adding up.
    for (auto& server : started) {
        // A port taken by someone else between the probe for a free one and sshd's bind: retry.
        bool listening = waitListening(*server);
        // A null unshare means that sshd ended, as it does when its port is taken; launch() then
        // picks a new port. That makes up to four tries in all. After a timeout the process is
        // still held, so the loop ends and abandon() stops it.
        for (int attempt = 0; !listening && attempt < 3 && server->unshare == nullptr; ++attempt)
            listening = launch(*server) && waitListening(*server);
        if (!listening)
            return abandon();
    }
    // This must follow the retries, since the cache line names the port and a retry changes it.
    for (auto& server : started) {
        if (!acceptHostKey(*server))
            return abandon();
    }
    // Indexes follow the order of the setups: with two servers present, a batch of three gets 2, 3
    // and 4.
    for (auto& server : started)
        m_servers.push_back(std::move(server));
    return true;
}

bool SshServers::launch(Running& server)
{
    const SshServerSetup& wanted = server.server.setup;
    const QString dir = server.directory;
    QDir().mkpath(dir + QStringLiteral("/root"));
    QDir().mkpath(dir + QStringLiteral("/proc"));
    // Chosen anew at each launch, because a retry must not meet the same taken port.
    server.server.port = freePort();
    if (server.server.port == 0) {
        m_error = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }

    // UsePAM no makes sshd itself check passwords against /etc/shadow, which is the file written
    // below. The key file has a fixed path in /run instead of one in a home folder, so it serves
    // root and the login user alike.
    const QByteArray config = QStringLiteral("Port %1\n"
                                             "ListenAddress 127.0.0.1\n"
                                             "HostKey %2\n"
                                             "PermitRootLogin %3\n"
                                             "PasswordAuthentication yes\n"
                                             "KbdInteractiveAuthentication no\n"
                                             "UsePAM no\n"
                                             "StrictModes no\n"
                                             "PidFile none\n"
                                             "AuthorizedKeysFile %4\n"
                                             "PubkeyAuthentication %5\n"
                                             "PrintMotd no\n"
                                             "PrintLastLog no\n")
                                  .arg(server.server.port)
                                  .arg(m_hostKey, QLatin1String(permitRootLogin(wanted.rootLogin)),
                                       wanted.authorizedKey.isEmpty() ? QStringLiteral("none")
                                                                      : QStringLiteral("/run/authorized_keys"),
                                       wanted.authorizedKey.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes"))
                                  .toUtf8();

    // The helpers write their reason into m_error, so a plain false is enough here.
    const std::optional<QByteArray> hash = passwordHash(wanted.password, &m_error);
    if (!hash)
        return false;
    const std::optional<QByteArray> shadow = shadowWithRootHash(*hash, wanted.loginUser, &m_error);
    if (!shadow)
        return false;
    std::optional<QByteArray> passwd;
    if (!wanted.loginUser.isEmpty()) {
        passwd = passwdWithLoginUser(wanted.loginUser, &m_error);
        if (!passwd)
            return false;
    }

    const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto readable = privateFile | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The && chain stops at the first file that fails, and one message below covers them all. The
    // uptime file is always written, as the server's /proc starts out empty; its first number is
    // the wanted uptime, the second is a fixed idle time.
    bool written = writeFile(dir + QStringLiteral("/sshd_config"), config, privateFile)
        && writeFile(dir + QStringLiteral("/shadow"), *shadow, privateFile)
        && writeFile(dir + QStringLiteral("/proc/uptime"), wanted.uptime + " 180000.50\n", readable);
    if (!wanted.authorizedKey.isEmpty())
        written = written
            && writeFile(dir + QStringLiteral("/authorized_keys"), wanted.authorizedKey.toUtf8() + '\n', readable);
    if (passwd)
        written = written && writeFile(dir + QStringLiteral("/passwd"), *passwd, readable);
    // An unset optional leaves the file out, while a set but empty one makes an empty file, so a
    // test can tell a missing report from an empty one.
    if (wanted.backupReport)
        written = written
            && writeFile(dir + QStringLiteral("/root/backupreport"),
                         withLineEnds(*wanted.backupReport, wanted.crlfLines), readable);
    if (wanted.backupSuccess)
        written = written
            && writeFile(dir + QStringLiteral("/root/backupreport.success"),
                         withLineEnds(*wanted.backupSuccess, wanted.crlfLines), readable);
    if (wanted.mdstat)
        written = written
            && writeFile(dir + QStringLiteral("/proc/mdstat"), withLineEnds(*wanted.mdstat, wanted.crlfLines),
                         readable);
    // Copied byte for byte: crlfLines does not apply to meminfo and loadavg.
    if (wanted.meminfo)
        written = written && writeFile(dir + QStringLiteral("/proc/meminfo"), *wanted.meminfo, readable);
    if (wanted.loadavg)
        written = written && writeFile(dir + QStringLiteral("/proc/loadavg"), *wanted.loadavg, readable);
    // The stand-ins print what they were given from files beside them; df -i is told by its
    // first argument ("-PiTl", "-Pi").
    const auto executable = readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QString standIns;
    if (wanted.df || wanted.dfInodes || wanted.failedUnits) {
        QDir().mkpath(dir + QStringLiteral("/bin"));
        written = written && writeFile(dir + QStringLiteral("/bin/blocks"), wanted.df.value_or(QByteArray()), readable)
            && writeFile(dir + QStringLiteral("/bin/inodes"), wanted.dfInodes.value_or(QByteArray()), readable)
            && writeFile(dir + QStringLiteral("/bin/units"), wanted.failedUnits.value_or(QByteArray()), readable)
            && writeFile(dir + QStringLiteral("/bin/df"),
                         "#!/bin/sh\ncase \"$1\" in *i*) exec cat /usr/local/bin/inodes;; esac\n"
                         "exec cat /usr/local/bin/blocks\n",
                         executable)
            // Without failed units to tell, systemctl answers as on a server without systemd.
            && writeFile(dir + QStringLiteral("/bin/systemctl"),
                         wanted.failedUnits
                             ? QByteArray("#!/bin/sh\nexec cat /usr/local/bin/units\n")
                             : QByteArray("#!/bin/sh\necho 'System has not been booted with systemd' >&2\n"
                                          "exit 1\n"),
                         executable);
        standIns = QStringLiteral("mount -t tmpfs -o mode=0755 tmpfs /usr/local/bin\ncp -a %1/. /usr/local/bin/\n")
                       .arg(shellQuoted(dir + QStringLiteral("/bin")));
    }
    if (!written) {
        m_error = QStringLiteral("cannot write the server files in ") + dir;
        return false;
    }

    // What is made inside the server's own /root and /proc, once they are mounted.
    QString inRoot = standIns;
    QString inProc;
    // These commands run when the fresh /run is mounted as well, so they may write there. The
    // existence of /run/systemd/system is the usual sign that a machine was booted with systemd.
    if (wanted.failedUnits)
        inProc += QStringLiteral("mkdir -p /run/systemd/system\n");
    if (wanted.rebootPackages) {
        QDir().mkpath(dir + QStringLiteral("/reboot"));
        if (!writeFile(dir + QStringLiteral("/reboot/reboot-required.pkgs"), *wanted.rebootPackages, readable)) {
            m_error = QStringLiteral("cannot write the server files in ") + dir;
            return false;
        }
        inProc += QStringLiteral("echo '*** System restart required ***' > /run/reboot-required\n"
                                 "cp %1 /run/\n")
                      .arg(shellQuoted(dir + QStringLiteral("/reboot/reboot-required.pkgs")));
    }
    // Opening a FIFO for reading blocks until someone opens it for writing, so a reader of the
    // file hangs. The rm comes first because mkfifo fails on an existing name, and set -e would
    // then end the script.
    switch (wanted.hangAt) {
    case HangAt::Nowhere: break;
    case HangAt::Uptime: inProc += QStringLiteral("rm -f /proc/uptime; mkfifo /proc/uptime\n"); break;
    case HangAt::BackupReport: inRoot += QStringLiteral("rm -f /root/backupreport; mkfifo /root/backupreport\n"); break;
    case HangAt::Mdstat: inProc += QStringLiteral("rm -f /proc/mdstat; mkfifo /proc/mdstat\n"); break;
    }
    // A negative floodBytes means an endless file. Otherwise head cuts the repeated line: 5000000
    // gives a file of exactly 5000000 bytes, whose last line may be incomplete. The pipe's status
    // is that of head, so yes being ended by the closed pipe does not trip set -e. The background
    // writer lives on beside sshd and ends with the namespace.
    if (wanted.floodAt != FloodAt::Nowhere) {
        const bool backup = wanted.floodAt == FloodAt::BackupSuccess;
        const QString file = backup ? QStringLiteral("/root/backupreport.success") : QStringLiteral("/proc/mdstat");
        const QString line = shellQuoted(QString::fromLatin1(backup ? kBackupFloodLine : kMdstatFloodLine));
        // An endless file is a FIFO: a writer in the server's namespace feeds every reader
        // until it goes, then waits for the next one (the script's set -e must not end it).
        const QString flood = wanted.floodBytes < 0
            ? QStringLiteral("rm -f %1; mkfifo %1\n(while :; do yes %2 > %1 2>/dev/null || :; done) &\n")
                  .arg(file, line)
            : QStringLiteral("rm -f %1; yes %2 | head -c %3 > %1\n").arg(file, line).arg(wanted.floodBytes);
        (backup ? inRoot : inProc) += flood;
    }
    // Order matters: /etc comes first, while the machine's /etc is what lies below it; /proc goes
    // last, since mount itself reads it; /run/sshd is made only inside the fresh /run.
    //
    // The server's /etc is an overlay of its own over the machine's, on a tmpfs of the server's,
    // and its shadow and passwd are written into it. Single files bound over /etc/shadow would
    // come loose in every namespace as soon as the machine replaces its file by a rename (as
    // useradd and userdel do, and so an apt install that adds a system user), and every password
    // login of a running test would then fail; a rename in the machine's /etc cannot touch a file
    // of the overlay's upper layer.
    const QString layer = dir + QStringLiteral("/etc-layer");
    // The upper and work folders share one tmpfs because overlayfs demands that they lie on the
    // same file system.
    QString etc = QStringLiteral("mkdir -p %1\n"
                                 "mount -t tmpfs -o mode=0700 tmpfs %1\n"
                                 "mkdir %1/upper %1/work\n"
                                 "mount -t overlay overlay -o %2 /etc\n"
                                 "cp %3 /etc/shadow\n")
                      .arg(shellQuoted(layer),
                           shellQuoted(QStringLiteral("lowerdir=/etc,upperdir=%1/upper,workdir=%1/work").arg(layer)),
                           shellQuoted(dir + QStringLiteral("/shadow")));
    if (passwd)
        etc += QStringLiteral("cp %1 /etc/passwd\n").arg(shellQuoted(dir + QStringLiteral("/passwd")));
    // The key file lies where every user may read it: sshd reads it as the user who logs in.
    if (!wanted.authorizedKey.isEmpty())
        inProc +=
            QStringLiteral("cp %1 /run/authorized_keys\n").arg(shellQuoted(dir + QStringLiteral("/authorized_keys")));
    // With set -e a failed mount ends the script before sshd could run on half-covered folders,
    // and waitListening() reports the log. cp -a also copies the mode of the source folder, so
    // /root is set to 0700 afterwards. The exec puts sshd in the shell's place as the direct child
    // of unshare, which setUptime() and stopRunning() look for; -D keeps it there and -e sends its
    // log to standard error.
    const QString script = QStringLiteral("set -e\n"
                                          "%1"
                                          "mount -t tmpfs -o mode=0700 tmpfs /root\n"
                                          "cp -a %2/. /root/\n"
                                          "chmod 0700 /root\n"
                                          "%3"
                                          "mount -t tmpfs -o mode=0755 tmpfs /var/log\n"
                                          "mount -t tmpfs -o mode=0755 tmpfs /run\n"
                                          "mkdir -m 0755 /run/sshd\n"
                                          "mount -t tmpfs -o mode=0755 tmpfs /proc\n"
                                          "cp -a %4/. /proc/\n"
                                          "%5"
                                          "exec %6 -D -e -f %7\n")
                               .arg(etc, shellQuoted(dir + QStringLiteral("/root")), inRoot,
                                    shellQuoted(dir + QStringLiteral("/proc")), inProc, QString::fromLatin1(kSshd),
                                    shellQuoted(dir + QStringLiteral("/sshd_config")));
    if (!writeFile(dir + QStringLiteral("/start.sh"), script.toUtf8(), privateFile)) {
        m_error = QStringLiteral("cannot write the start script in ") + dir;
        return false;
    }

    server.log = dir + QStringLiteral("/sshd.log");
    auto* unshare = new QProcess;
    unshare->setProgram(QStringLiteral("unshare"));
    // -p with --kill-child: the server's processes form their own process namespace, which ends
    // as a whole when unshare or its child dies.
    unshare->setArguments({QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                           QStringLiteral("--pid"), QStringLiteral("--kill-child"), QStringLiteral("sh"),
                           dir + QStringLiteral("/start.sh")});
    unshare->setStandardInputFile(QProcess::nullDevice());
    unshare->setProcessChannelMode(QProcess::MergedChannels);
    // Truncated at each launch, so a retry does not read the lines of the attempt before. With
    // merged channels, messages from the script, mount and sshd all land in this file.
    unshare->setStandardOutputFile(server.log, QIODevice::Truncate);
    // If the test dies, its servers die with it.
    unshare->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    unshare->start();
    if (!unshare->waitForStarted(10000)) {
        m_error = QStringLiteral("unshare cannot be started: ") + unshare->errorString();
        delete unshare;
        return false;
    }
    // From here on the Running object owns the process; on the earlier returns its pointer stays
    // null.
    server.unshare = unshare;
    return true;
}

bool SshServers::waitListening(Running& server)
{
    // The full stop ends the number, so port 4000 is not found in a line about port 40001.
    const QByteArray ready = QStringLiteral("Server listening on 127.0.0.1 port %1.").arg(server.server.port).toUtf8();
    QDeadlineTimer deadline(qint64(kStartSeconds) * 1000);
    while (!deadline.hasExpired()) {
        QFile log(server.log);
        const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        if (text.contains(ready))
            return true;
        // This wait is also the pause between two looks at the log. It returns true when unshare
        // has ended; clearing the pointer then tells start() that a retry makes sense.
        if (server.unshare->waitForFinished(20)) {
            m_error = QStringLiteral("sshd on port %1 ended at start: %2")
                          .arg(server.server.port)
                          .arg(QString::fromLocal8Bit(text.right(2000)));
            delete server.unshare;
            server.unshare = nullptr;
            return false;
        }
    }
    m_error = QStringLiteral("sshd on port %1 did not start listening within %2 s")
                  .arg(server.server.port)
                  .arg(kStartSeconds);
    // The process is left running and held, which keeps start() from retrying and leaves the
    // stopping to abandon().
    return false;
}

bool SshServers::acceptHostKey(const Running& server)
{
    // The same folder that the constructor put into PUTTYDIR, which plink inherits.
    const QString cache = homePath() + QStringLiteral("/.putty/sshhostkeys");
    const QString port = server.server.portText();
    if (!m_hostKeyEntry.isEmpty()) {
        // Every server has the same host key: its cache line differs only in the port.
        QFile file(cache);
        if (!file.open(QIODevice::Append)) {
            m_error = QStringLiteral("cannot write PuTTY's host-key cache ") + cache;
            return false;
        }
        file.write(QStringLiteral("ssh-ed25519@%1:127.0.0.1 %2\n").arg(port, m_hostKeyEntry).toUtf8());
        return true;
    }

    QString whyNot;
    // plink reads the password from the channel's path, which keeps it out of the argument list
    // that other processes can see. The channel has to outlive the plink run, so it is held to the
    // end of the function.
    const std::unique_ptr<remote::PasswordChannel> channel = remote::PasswordChannel::open(server.server.setup.password,
                                                                                           &whyNot);
    if (!channel) {
        m_error = QStringLiteral("no password channel for the host-key login: ") + whyNot;
        return false;
    }
    QProcess plink;
    plink.setProcessChannelMode(QProcess::MergedChannels);
    plink.start(QStringLiteral("plink"),
                {QStringLiteral("-P"), port, QStringLiteral("-pwfile"), channel->path(),
                 QStringLiteral("root@127.0.0.1"), QStringLiteral("exit")});
    if (!plink.waitForStarted(10000)) {
        m_error = QStringLiteral("plink cannot be started: ") + plink.errorString();
        return false;
    }
    // Answers plink's question whether to store the unknown host key; "y" writes it to the cache
    // and goes on with the login.
    plink.write("y\n");
    plink.closeWriteChannel();
    if (!plink.waitForFinished(30000)) {
        // A killed plink has no normal exit, so where root may use a password the check below
        // reports it. In the other cases the cache alone decides.
        plink.kill();
        plink.waitForFinished(5000);
    }
    const QByteArray transcript = plink.readAll();
    // "exit" ends with status 0 only after a successful login with the server's root password. A
    // server that lets no root in by password still shows its key before the login fails.
    const bool rootByPassword = server.server.setup.rootLogin == RootLogin::Password;
    if (rootByPassword && (plink.exitStatus() != QProcess::NormalExit || plink.exitCode() != 0)) {
        m_error = QStringLiteral("the first login to port %1 failed: %2")
                      .arg(port, QString::fromLocal8Bit(transcript.right(2000)));
        return false;
    }

    QFile file(cache);
    const QByteArray prefix = QStringLiteral("ssh-ed25519@%1:127.0.0.1 ").arg(port).toUtf8();
    if (file.open(QIODevice::ReadOnly)) {
        // The stored line is the real proof of success, whatever plink's exit said. Its part after
        // the prefix is kept for the servers that follow.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(prefix)) {
                m_hostKeyEntry = QString::fromUtf8(line.mid(prefix.size()));
                return true;
            }
        }
    }
    m_error = QStringLiteral("plink did not store the host key of port %1: %2")
                  .arg(port, QString::fromLocal8Bit(transcript.right(2000)));
    return false;
}

void SshServers::stopRunning(Running& server)
{
    QProcess* unshare = server.unshare;
    if (unshare == nullptr)
        return;
    // Kill the namespace's first process: the kernel then ends every process of the namespace,
    // and unshare, its parent, collects it and ends too.
    const qint64 unsharePid = unshare->processId();
    if (unsharePid > 0 && unshare->state() != QProcess::NotRunning) {
        // Only direct children of unshare are looked for; there is one, the first process of the
        // namespace. The ids are those seen from outside the namespace.
        for (const remote::ProcessInfo& process : remote::listProcesses()) {
            if (process.parentPid == unsharePid)
                ::kill(static_cast<pid_t>(process.pid), SIGKILL);
        }
    }
    if (!unshare->waitForFinished(5000)) {
        // The fallback when unshare does not end by itself; --kill-child then makes its child die
        // with it.
        unshare->kill();
        unshare->waitForFinished(5000);
    }
    delete unshare;
    server.unshare = nullptr;
}

void SshServers::stop(int index)
{
    // The entry, its folder and its log stay, so logins() and the other counts still work. A
    // second stop finds a null pointer and does nothing.
    stopRunning(*m_servers.at(static_cast<size_t>(index)));
}

bool SshServers::setUptime(int index, const QByteArray& uptime)
{
    Running& server = *m_servers.at(static_cast<size_t>(index));
    // A stopped server has no namespace left to enter.
    if (!server.unshare || server.unshare->state() != QProcess::Running)
        return false;
    // The server's files live in its own mount namespace, which the child of unshare (the shell
    // that became sshd) holds.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(server.unshare->processId()));
    if (!children.open(QIODevice::ReadOnly))
        return false;
    // The kernel lists child ids with spaces between and after them: "4242 " gives "4242".
    const QByteArray child = children.readAll().trimmed().split(' ').value(0);
    if (child.isEmpty())
        return false;
    // The uptime is passed as $1, not pasted into the command, so the shell does not interpret it;
    // the "sh" before it fills $0. /proc/uptime is an ordinary file on the server's tmpfs and can
    // therefore be written.
    const int status = QProcess::execute(QStringLiteral("nsenter"),
                                         {QStringLiteral("--target"), QString::fromLatin1(child),
                                          QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("printf '%s 180000.50\\n' \"$1\" > /proc/uptime"),
                                          QStringLiteral("sh"), QString::fromLatin1(uptime)});
    if (status != 0)
        return false;
    // Keeps what server() tells in step with the file.
    server.server.setup.uptime = uptime;
    return true;
}

void SshServers::stopAll()
{
    for (auto& server : m_servers)
        stopRunning(*server);
}

}  // namespace quorrin::testsupport

namespace quorrin::testsupport {

// Makes an OpenSSH key pair, a PuTTY copy of the private key and the text of the public key, in
// that order, since each later step reads files of the first. A failure leaves m_error set and
// m_publicKey empty.
SshKey::SshKey()
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot create the key folder: ") + m_folder.errorString();
        return;
    }
    const int made = QProcess::execute(QStringLiteral("ssh-keygen"),
                                       {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                        QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                                        QStringLiteral("quorrin-login"), QStringLiteral("-f"), privateKeyPath()});
    if (made != 0) {
        m_error = QStringLiteral("ssh-keygen failed");
        return;
    }
    // The two forms serve different programs: plink takes PuTTY's own format, while ssh-add, as
    // SshAgent runs it, takes the OpenSSH file.
    const int converted = QProcess::execute(
        QStringLiteral("puttygen"),
        {privateKeyPath(), QStringLiteral("-O"), QStringLiteral("private"), QStringLiteral("-o"), puttyKeyPath()});
    if (converted != 0) {
        m_error = QStringLiteral("puttygen (putty-tools) failed or is missing");
        return;
    }
    QFile publicFile(privateKeyPath() + QStringLiteral(".pub"));
    if (!publicFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("the public key cannot be read");
        return;
    }
    // Trimmed to a single line without its end, as launch() adds one when it writes an
    // authorizedKey to a file.
    m_publicKey = QString::fromUtf8(publicFile.readAll().trimmed());
}

QString SshKey::privateKeyPath() const
{
    return m_folder.path() + QStringLiteral("/id_ed25519");
}

QString SshKey::puttyKeyPath() const
{
    return m_folder.path() + QStringLiteral("/id_ed25519.ppk");
}

SshAgent::SshAgent(const QList<const SshKey*>& keys) : m_agent(std::make_unique<QProcess>())
{
    // Saved before anything can fail, because the destructor restores the variable after every
    // outcome.
    m_hadSocket = qEnvironmentVariableIsSet("SSH_AUTH_SOCK");
    m_oldSocket = qgetenv("SSH_AUTH_SOCK");
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot create the agent's folder");
        return;
    }
    const QString socket = m_folder.path() + QStringLiteral("/agent.socket");
    m_agent->setProgram(QStringLiteral("ssh-agent"));
    // -D keeps ssh-agent in the foreground, so m_agent holds the agent itself and not a parent
    // that exits at once.
    m_agent->setArguments({QStringLiteral("-D"), QStringLiteral("-a"), socket});
    m_agent->setStandardInputFile(QProcess::nullDevice());
    m_agent->setProcessChannelMode(QProcess::MergedChannels);
    m_agent->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_agent->start();
    if (!m_agent->waitForStarted(10000)) {
        m_error = QStringLiteral("ssh-agent cannot be started: ") + m_agent->errorString();
        return;
    }
    QDeadlineTimer deadline(qint64(kStartSeconds) * 1000);
    // The body is empty because waitForFinished(20) does the waiting. The loop ends when the
    // socket appears, the time is up or the agent has ended; the next check tells the first case
    // from the others.
    while (!QFileInfo::exists(socket) && !deadline.hasExpired() && !m_agent->waitForFinished(20)) {
    }
    if (!QFileInfo::exists(socket)) {
        m_error = QStringLiteral("ssh-agent made no socket: ") + QString::fromLocal8Bit(m_agent->readAll());
        return;
    }
    // Must come before the ssh-add runs, which inherit the variable and find the agent through it.
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(socket));
    for (const SshKey* key : keys) {
        QProcess add;
        add.setProcessChannelMode(QProcess::MergedChannels);
        add.start(QStringLiteral("ssh-add"), {QStringLiteral("-q"), key->privateKeyPath()});
        // An ssh-add that could not be started is caught here too, as waitForFinished() then
        // returns false.
        if (!add.waitForFinished(30000) || add.exitStatus() != QProcess::NormalExit || add.exitCode() != 0) {
            m_error = QStringLiteral("ssh-add failed: ") + QString::fromLocal8Bit(add.readAll());
            return;
        }
    }
    // Reached only when every key was added; after a failed ssh-add the agent process may still
    // run, but this stays false.
    m_running = true;
}

SshAgent::~SshAgent()
{
    if (m_agent->state() != QProcess::NotRunning) {
        m_agent->terminate();
        if (!m_agent->waitForFinished(5000)) {
            m_agent->kill();
            m_agent->waitForFinished(5000);
        }
    }
    // Puts back the value found at construction, so objects that change this variable have to be
    // destroyed in the reverse order of their making.
    if (m_hadSocket)
        qputenv("SSH_AUTH_SOCK", m_oldSocket);
    else
        qunsetenv("SSH_AUTH_SOCK");
}

}  // namespace quorrin::testsupport
