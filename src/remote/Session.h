#pragma once

// What one program's runs of the SSH client share, owned by the program's main (a test makes its
// own): the hidden clients it started and runs wait for, the logins the client learnt per server
// (ssh -G), and the connections that ssh keeps open between probes: the folder of their sockets,
// held from its first use to the session's end (remote/ControlFolder.h), and the ends of those
// connections still under way. Nothing of it is reached but through the session; everything
// runs on the thread that made it.

#include "remote/Client.h"
#include "remote/ControlFolder.h"
#include "remote/ProcessTable.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace quorrin::remote {

class ConnectionEnd;
struct HiddenClient;

class Session : public QObject {
    Q_OBJECT

public:
    explicit Session(QObject* parent = nullptr) : Session(ConnectionLife::WithProgram, parent) { }
    // The connections of a session that lives as long as its program (the monitor's, the tests')
    // are ended with it and swept after a kill; quorrin-check's outlive it.
    explicit Session(ConnectionLife life, QObject* parent = nullptr);
    // Connection ends still under way are left to finish by themselves (their timers stop; the
    // master processes stay until their ControlPersist time): the program's end ends them first
    // with endKeptConnections() (remote/ProbeWait.h).
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The hidden clients that runs are waiting for, oldest first. A run enlists its client once
    // started and dismisses it when it has ended.
    const std::vector<HiddenClient*>& hiddenClients() const { return m_hiddenClients; }
    void enlist(HiddenClient& client);
    void dismiss(HiddenClient& client);
    // Asks every hidden client to terminate (a program that ends on a signal).
    void endHiddenClients();

    // The logins the client learnt, by the key the client makes of a server's settings. A failed
    // answer is kept until the next cycle starts (startCycle()), a good one for the program's
    // life; a key that changes (another host, port, user, key file or ssh program) asks anew.
    const ServerLogin* knownLogin(const QString& key) const;
    void rememberLogin(const QString& key, const ServerLogin& login, bool failed);
    // A check cycle starts: the failed answers are forgotten, so that they are asked again.
    void startCycle();
    // A login changed (the server's settings, or the client's): its answer, or every answer, is
    // asked anew.
    void forgetLogin(const QString& key) { m_logins.remove(key); }
    void forgetLogins() { m_logins.clear(); }

    // Client starts take their turns: one per turn of the event loop (a zero timer), so that a
    // cycle that starts many probes at once never holds the loop for long. A start whose owner
    // is destroyed or cancels it does not run.
    void queueStart(QObject* owner, std::function<void()> start);
    void cancelStarts(QObject* owner);

    // The socket of a kept connection of this name (ControlFolder::socketName) in the session's
    // folder, which is opened at the first call; empty when no safe folder can be had: that is
    // said once, through the report (else the log's warning), and each probe logs in anew.
    QString controlSocket(const QString& name) const;
    // Where the session tells what the user should know of it (a program's standard error).
    void setReport(std::function<void(const QString&)> report) { m_report = std::move(report); }
    // Starts the end of every connection that a killed monitor left (folders whose lock is free,
    // ControlFolder::takeLeftovers) and removes those folders once their connections have ended;
    // returns at once.
    void sweepLeftoverConnections(const QString& sshProgram);

    // The sockets of the connections the probes used; endKeptConnections() ends each one.
    void noteConnection(const QString& controlPath);
    QStringList takeConnections();
    // Ends the connection behind the socket on timers: "ssh -O exit", then TERM, then KILL of
    // its master; returns at once. connectionsEnded() follows when no end is under way.
    void endConnection(const QString& controlPath, const QString& sshProgram, int stepMs = kConnectionEndStepMs);
    bool endingConnections() const { return !m_ending.empty(); }

    // How long each step of a connection's end waits for the master to go.
    static constexpr int kConnectionEndStepMs = 2000;

signals:
    void connectionsEnded();

private:
    struct LoginAnswer {
        ServerLogin login;
        bool failed = false;
    };

    void removeLeftovers();

    ConnectionLife m_life;
    // Opened at the first socket asked for, which a const login lookup may ask.
    mutable std::unique_ptr<ControlFolder> m_controlFolder;
    std::function<void(const QString&)> m_report;
    std::vector<std::unique_ptr<ControlFolder::Leftover>> m_leftovers;
    std::vector<HiddenClient*> m_hiddenClients;
    QHash<QString, LoginAnswer> m_logins;
    QSet<QString> m_connections;
    std::vector<std::unique_ptr<ConnectionEnd>> m_ending;
    std::deque<std::pair<QPointer<QObject>, std::function<void()>>> m_starts;
    QTimer m_startTurn;
};

}  // namespace quorrin::remote
