#pragma once

// What the real ssh of a test reads as the user's own files. OpenSSH takes "~" from the password
// database, never from HOME, so this test process moves into a mount namespace of its own, in
// which the fixture's home (HOME of SshServers) is bind-mounted over the user's home directory:
// ~/.ssh/config and ~/.ssh/known_hosts are the test's own, and nothing on the machine changes.
// XDG_RUNTIME_DIR names a private folder of the test while the object lives, so the sockets of
// kept connections are the test's own too. Needs root, as the servers do.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace quorrin::testsupport {

class SshServers;

class OpenSshHome {
public:
    explicit OpenSshHome(const SshServers& servers);
    // The same over another folder of the test's own (a private HOME), without the servers:
    // knowAllServers() knows none.
    explicit OpenSshHome(QString homePath);
    ~OpenSshHome();
    OpenSshHome(const OpenSshHome&) = delete;
    OpenSshHome& operator=(const OpenSshHome&) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // Writes ~/.ssh/known_hosts with the host key of every server started so far; returns false
    // when it cannot.
    bool knowAllServers();
    // Writes a file of ~/.ssh (mode 0600): "config", "known_hosts".
    bool writeSshFile(const QString& name, const QByteArray& content);
    QByteArray sshFile(const QString& name) const;
    // The folder of XDG_RUNTIME_DIR while the object lives.
    QString runtimePath() const { return m_runtime; }
    // The control folder below runtimePath(), and the sockets in its sessions' folders.
    QString controlFolder() const { return m_runtime + QStringLiteral("/quorrin"); }
    QStringList keptSockets() const;
    // Ends every connection that ssh keeps in the control folder below runtimePath(),
    // as a program's end does, and returns once they have gone (a few seconds at most).
    void endKeptConnections() const;

private:
    const SshServers* m_servers = nullptr;
    QString m_homePath;  // what lies over the user's home directory
    QString m_error;
    QByteArray m_home;  // the user's home directory, as ssh finds it
    bool m_mounted = false;
    std::unique_ptr<QTemporaryDir> m_runtimeFolder;
    QString m_runtime;
    QByteArray m_oldRuntime;
    bool m_hadRuntime = false;
};

}  // namespace quorrin::testsupport
