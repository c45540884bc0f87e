#pragma once

// Real OpenSSH servers on 127.0.0.1 for the tests, one per SshServerSetup, each with its own port,
// root password, uptime, backup report files and RAID status. Each server runs in a private
// mount and process namespace (unshare), where /etc/shadow is bind-mounted from the fixture's
// own copy, and /root, /proc, /run and /var/log are fresh tmpfs mounts holding only what the server
// is given. Nothing on the machine itself changes; stopping a server ends every process of its
// namespace.
//
// While an SshServers object lives, HOME points at its own folder, so PuTTY's host-key cache
// (HOME/.putty/sshhostkeys) is the test's own; every started server's key is accepted there.
// SSH_AUTH_SOCK is unset meanwhile, so that no agent of the one who runs the tests offers its
// keys: a test that wants an agent starts one (SshAgent).

#include "store/LoginCredentials.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace quorrin::testsupport {

// A file of the server that is a FIFO nobody writes: whatever reads it waits for ever.
enum class HangAt {
    Nowhere,
    Uptime,        // /proc/uptime: the status probe hangs before it prints anything
    BackupReport,  // /root/backupreport: the status probe prints the uptime line, then hangs
    Mdstat,        // /proc/mdstat: the RAID probe hangs at once, the status probe at its end
};

// A file of the server that holds far more than any answer, made by the server itself (so the
// test holds none of it): lines of text, a given number of bytes of them, or without end.
enum class FloodAt {
    Nowhere,
    BackupSuccess,  // /root/backupreport.success: lines that begin with a time ("03:00 ...")
    Mdstat,         // /proc/mdstat: lines that begin like the kernel's ("Personalities : ...")
};

// The line the flooded file repeats.
inline constexpr char kBackupFloodLine[] = "03:00 backup of a report that does not end";
inline constexpr char kMdstatFloodLine[] = "Personalities : [raid1] of a status that does not end";

inline constexpr char kDefaultMdstat[] = "Personalities : [raid1]\n"
                                         "md0 : active raid1 sdb1[1] sda1[0]\n"
                                         "      1046528 blocks super 1.2 [2/2] [UU]\n"
                                         "\n"
                                         "unused devices: <none>\n";

// The same mirror after one of its disks failed.
inline constexpr char kDegradedMdstat[] = "Personalities : [raid1]\n"
                                          "md0 : active raid1 sdb1[1](F) sda1[0]\n"
                                          "      1046528 blocks super 1.2 [2/1] [U_]\n"
                                          "\n"
                                          "unused devices: <none>\n";

// Whom sshd lets in as root (its PermitRootLogin).
enum class RootLogin {
    Password,  // "yes": by password or by key
    KeyOnly,   // "prohibit-password", as OpenSSH ships it: by key only
    Refused,   // "no": root never logs in; only loginUser does
};

struct SshServerSetup {
    QString password = QStringLiteral("Fixture-Root-Pw1");  // root's password (UTF-8 on the server)
    RootLogin rootLogin = RootLogin::Password;
    // A public key line ("ssh-ed25519 AAAA... comment") that may log in as root and as loginUser;
    // empty: no key logs in.
    QString authorizedKey;
    // A user other than root who may log in (with the password above, or the key); empty: none.
    // Like any user but root it cannot read /root.
    QString loginUser;
    QByteArray uptime = "93784.25";                                   // first field of /proc/uptime
    std::optional<QByteArray> backupReport = QByteArray("0\n");       // nullopt: no file
    std::optional<QByteArray> backupSuccess = QByteArray("03:00\n");  // nullopt: no file
    std::optional<QByteArray> mdstat = QByteArray(kDefaultMdstat);    // nullopt: no /proc/mdstat
    HangAt hangAt = HangAt::Nowhere;
    FloodAt floodAt = FloodAt::Nowhere;
    qint64 floodBytes = -1;  // the flooded file's length; -1: it never ends (a FIFO that a writer keeps feeding)
    bool crlfLines = false;  // the report files and mdstat end their lines in "\r\n"
    // What the health section finds; each nullopt: absent, as on a server without it. /proc is the
    // server's own, so /proc/meminfo and /proc/loadavg are planted there; df and systemctl are
    // stand-ins in the namespace's own /usr/local/bin (a systemctl there would otherwise speak to
    // this machine's init); without failedUnits the stand-in fails as on a server without systemd.
    std::optional<QByteArray> meminfo;         // /proc/meminfo
    std::optional<QByteArray> loadavg;         // /proc/loadavg
    std::optional<QByteArray> df;              // what df prints (blocks), whatever it is asked
    std::optional<QByteArray> dfInodes;        // what df -i prints
    std::optional<QByteArray> failedUnits;     // what systemctl prints for the failed units
    std::optional<QByteArray> rebootPackages;  // /run/reboot-required exists, with these packages
};

// A server whose health parts are all there and well: 16 GB of memory, 57 % of it available, a
// load of 0.59, one filesystem at 47 % (inodes 27 %) and systemd without a failed unit. Tests
// change one part each.
inline SshServerSetup serverWithHealth()
{
    SshServerSetup setup;
    setup.meminfo = QByteArray("MemTotal:       16314444 kB\nMemFree:         1218040 kB\n"
                               "MemAvailable:    9301428 kB\nPageTables:        61204 kB\n");
    setup.loadavg = QByteArray("0.52 0.58 0.59 1/467 12345\n");
    setup.df = QByteArray("Filesystem     Type 1024-blocks     Used Available Capacity Mounted on\n"
                          "/dev/sda1      ext4    20511312 9044448  10401904      47% /\n");
    setup.dfInodes = QByteArray("Filesystem     Type   Inodes  IUsed    IFree IUse% Mounted on\n"
                                "/dev/sda1      ext4   1310720 345210   965510   27% /\n");
    setup.failedUnits = QByteArray();
    return setup;
}

struct SshServer {
    SshServerSetup setup;
    quint16 port = 0;

    QString portText() const { return QString::number(port); }
    // Host "127.0.0.1", this port, the server's root password.
    store::LoginCredentials credentials() const;
    // The same without a password: a login by key.
    store::LoginCredentials keyCredentials() const;
};

class SshServers {
public:
    // Empty when servers can be started; else why not (not root, a program missing).
    static QString missingRequirement();

    SshServers();   // makes the private folder and points HOME at <folder>/home
    ~SshServers();  // stops every server, removes the folder, restores HOME
    SshServers(const SshServers&) = delete;
    SshServers& operator=(const SshServers&) = delete;

    // Starts one server and accepts its host key; its index, or -1 (errorString() says why).
    int start(const SshServerSetup& setup = SshServerSetup());
    // Starts the servers side by side; false (and none of them is kept) when one failed.
    bool start(const QList<SshServerSetup>& setups);

    int count() const { return static_cast<int>(m_servers.size()); }
    const SshServer& server(int index) const;
    void stop(int index);  // the server's port is closed afterwards
    void stopAll();

    // Writes the first field of the running server's /proc/uptime anew, as if it had run that long
    // (a lower value: it has rebooted); false when its namespace cannot be reached.
    bool setUptime(int index, const QByteArray& uptime);

    // How many password logins the server has accepted so far (its sshd log says).
    int logins(int index) const;
    // How many passwords it has refused so far (an empty one included).
    int failedPasswords(int index) const;
    // How many key logins of a user it has accepted so far.
    int keyLogins(int index, const QString& user = QStringLiteral("root")) const;

    QString errorString() const { return m_error; }
    QString homePath() const;  // HOME while this object lives
    // The servers' one host key as a known_hosts line for the server ("[127.0.0.1]:port type key"),
    // once a server has been started.
    QString knownHostsLine(int index) const;
    QString folderPath() const;  // the private folder (HOME is inside it)

    // A port on 127.0.0.1 where nothing listens (at the moment of the call).
    static quint16 freePort();
    // A port on 127.0.0.1 that refuses every connection for as long as the test program runs:
    // it stays bound, never listening, so that no server that a test starts beside it can take it.
    static quint16 refusedPort();

private:
    struct Running;
    bool launch(Running& server);
    bool waitListening(Running& server);
    bool acceptHostKey(const Running& server);
    void stopRunning(Running& server);

    QTemporaryDir m_folder;
    QByteArray m_oldHome;
    bool m_hadHome = false;
    QByteArray m_oldPuttyDir;
    bool m_hadPuttyDir = false;
    QByteArray m_oldAgent;
    bool m_hadAgent = false;
    QString m_hostKey;       // the servers' one host key file
    QString m_hostKeyEntry;  // its text in PuTTY's cache, once known
    QString m_error;
    int m_serial = 0;
    std::vector<std::unique_ptr<Running>> m_servers;
};

}  // namespace quorrin::testsupport

namespace quorrin::testsupport {

// A key pair made for a test, in its own folder: the OpenSSH private key, its PuTTY form (.ppk,
// which plink's -i reads) and the public key line for authorized_keys.
class SshKey {
public:
    SshKey();  // ssh-keygen and puttygen; isValid() tells whether both worked
    bool isValid() const { return !m_publicKey.isEmpty(); }
    QString errorString() const { return m_error; }
    QString privateKeyPath() const;  // OpenSSH format, as ssh-add takes it
    QString puttyKeyPath() const;    // PuTTY format
    QString publicKey() const { return m_publicKey; }

private:
    QTemporaryDir m_folder;
    QString m_publicKey;
    QString m_error;
};

// An OpenSSH ssh-agent of the test's own holding keys; SSH_AUTH_SOCK names it while it lives
// and is restored afterwards.
class SshAgent {
public:
    explicit SshAgent(const QList<const SshKey*>& keys);
    ~SshAgent();
    SshAgent(const SshAgent&) = delete;
    SshAgent& operator=(const SshAgent&) = delete;
    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_agent;
    QByteArray m_oldSocket;
    bool m_hadSocket = false;
    bool m_running = false;
    QString m_error;
};

}  // namespace quorrin::testsupport

// Skips the current test, with the reason, when real SSH servers cannot be started here.
#define QUORRIN_SKIP_WITHOUT_SSH_SERVERS()                                                                             \
    do {                                                                                                               \
        const QString quorrinSshMissing = ::quorrin::testsupport::SshServers::missingRequirement();                    \
        if (!quorrinSshMissing.isEmpty())                                                                              \
            QSKIP(qPrintable(quorrinSshMissing));                                                                      \
    } while (false)
