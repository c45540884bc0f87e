#pragma once

// The connections that OpenSSH keeps open between probes (ControlMaster): the first probe of a
// server logs in and leaves a master process behind for ReuseConnections seconds after its last
// use (ControlPersist); later probes run over it without a login. Their sockets lie in a private
// folder of ours, one per destination and port. A connection that does not answer within the
// time limit is ended (ConnectionEnd, on timers), so that the next probe logs in anew. The
// monitor ends the connections it used when it ends, and at its start those that a killed
// monitor left; quorrin-check leaves them to their ControlPersist time. The session
// (remote/Session.h) holds the folder (remote/ControlFolder.h) and keeps which ones were used.

#include "remote/ProgramSettings.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

namespace quorrin::remote {

// The options of a probe: ControlMaster=auto, ControlPersist of ReuseConnections seconds and
// the socket; ControlPath=none without a socket.
QStringList controlOptions(const QString& controlPath, const ProgramSettings& programs);

// The master process that listens on the socket (the peer of a connection to it); none when
// nothing listens there.
std::optional<qint64> masterProcess(const QString& controlPath);

// Something listens on the socket: a connect to it succeeds at once.
bool socketListens(const QString& controlPath);

// Ends the connection behind one socket without waiting for it: "ssh -O exit" when its master
// runs or something listens there, then, when its master is still there after a step, SIGTERM,
// and after another step SIGKILL; the socket is
// removed at the end. ended() follows from the event loop, at the latest three steps after start().
class ConnectionEnd : public QObject {
    Q_OBJECT

public:
    ConnectionEnd(QString controlPath, QString sshProgram, int stepMs, QObject* parent = nullptr);
    ~ConnectionEnd() override;
    ConnectionEnd(const ConnectionEnd&) = delete;
    ConnectionEnd& operator=(const ConnectionEnd&) = delete;

    void start();
    const QString& controlPath() const { return m_controlPath; }
    bool hasEnded() const { return m_ended; }

signals:
    void ended();

private:
    enum class Step { Exit, Term, Kill };

    void look();
    void finish();

    QString m_controlPath;
    QString m_sshProgram;
    int m_stepMs = 0;
    std::optional<qint64> m_master;
    QProcess m_exit;
    QTimer m_poll;
    QTimer m_step;
    Step m_current = Step::Exit;
    bool m_ended = false;
};

}  // namespace quorrin::remote
