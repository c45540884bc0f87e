#pragma once

// The folder where ssh keeps the sockets of the connections it holds open between probes. It is
// opened once per session and held: every folder on its path is walked from "/" by file
// descriptor (openat with O_NOFOLLOW, fstat), and each one must be this user's or root's and
// writable by nobody else unless it is sticky and root's (as /tmp). So no other user can rename
// or replace any part of the path that ssh is given, between the check and ssh's connect, and the
// path needs no second check. ssh closes every inherited descriptor at its start, so it cannot be
// handed the held descriptor itself (a /proc/self/fd path).
//
// The control folder is $XDG_RUNTIME_DIR/quorrin, else quorrin-ssh-<uid> in the temporary folder;
// when a socket's path there would not fit the 108 bytes of a Unix socket's address,
// /tmp/quorrin-ssh-<uid> instead. In it each program's session has a folder of its own: the
// monitor's (ConnectionLife::WithProgram) is "m-" and a random name, made under another name and
// renamed only once it holds a lock (flock on its file "lock") for as long as the program runs;
// a folder whose lock is free was left by a program that was killed, and its connections are
// ended by the next monitor (remote/Session.h, sweepLeftoverConnections). quorrin-check's
// connections are meant to outlive each of its runs (ConnectionLife::BeyondProgram): they share
// the folder "c", which nobody sweeps; ControlPersist ends them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace quorrin::remote {

enum class ConnectionLife {
    WithProgram,    // ended at the program's end, swept after a kill (the monitor)
    BeyondProgram,  // left to their ControlPersist time (quorrin-check)
    NotKept         // none: a session of visible logins only (the editor's verification login)
};

// The longest path of a socket of ours, so that ssh's temporary name beside it ("." and 16
// characters) still fits a Unix socket's address of 108 bytes with its NUL.
inline constexpr int kLongestSocketPath = 108 - 1 - 17;
// The length of a socket's name in its folder.
inline constexpr int kSocketNameLength = 24;

class ControlFolder {
public:
    // Opens (makes where missing) the control folder and this session's folder in it. When no
    // safe folder can be had, isOpen() is false and refusal() says why.
    explicit ControlFolder(ConnectionLife life);
    // The monitor's folder is removed when nothing but its lock is left in it; its lock is given
    // up in any case.
    ~ControlFolder();
    ControlFolder(const ControlFolder&) = delete;
    ControlFolder& operator=(const ControlFolder&) = delete;

    bool isOpen() const { return m_ownFd >= 0; }
    // Why the folder cannot be used ("the folder /run/user/1000 belongs to another user ...").
    const QString& refusal() const { return m_refusal; }
    // The session's folder, as ssh is given it.
    const QString& path() const { return m_path; }
    // The path of a socket of this folder.
    QString socketPath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    // The socket's name of the connection to a destination and the port the store names, for an
    // ssh program: of fixed length whatever the destination; the program is part of it, so that
    // two clients never share a master.
    static QString socketName(const QString& sshProgram, const QString& destination, const QString& storedPort);

    // A folder that a killed program left, whose lock this process now holds until it is removed.
    class Leftover {
    public:
        Leftover(int folderFd, QByteArray name, int ownFd, int lockFd, QString path);
        ~Leftover();
        Leftover(const Leftover&) = delete;
        Leftover& operator=(const Leftover&) = delete;
        const QString& path() const { return m_path; }
        // Its sockets' paths.
        QStringList sockets() const;
        // Removes what is left in it (sockets and the lock), then the folder.
        void remove();

    private:
        int m_folderFd;
        QByteArray m_name;
        int m_ownFd;
        int m_lockFd;
        QString m_path;
    };

    // The monitor's folders of the control folder whose lock is free, each one locked now; none
    // when there is no safe control folder (nothing is made).
    static std::vector<std::unique_ptr<Leftover>> takeLeftovers();

private:
    int m_folderFd = -1;  // the control folder
    int m_ownFd = -1;     // the session's folder in it
    int m_lockFd = -1;    // its lock, held (the monitor's only)
    QByteArray m_ownName;
    QString m_path;
    QString m_refusal;
};

}  // namespace quorrin::remote
