#pragma once

// The connections that OpenSSH keeps open between probes (ControlMaster): the first probe of a
// server logs in and leaves a master process behind for ReuseConnections seconds after its last
// use (ControlPersist); later probes run over it without a login. Their sockets lie in a private
// folder of ours, named by ssh after the connection (%C). A connection that does not answer
// within the time limit is ended, so that the next probe logs in anew. The monitor ends the
// connections it used when it ends; quorrin-check leaves them to their ControlPersist time.

#include "remote/ProgramSettings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quorrin::remote {

// $XDG_RUNTIME_DIR/quorrin, else quorrin-ssh-<uid> in the temporary folder: a folder of this
// user's own, mode 0700, made when it is missing. Empty when no such folder can be had (one that
// is a link, or someone else's, or open to others, is not used).
QString controlFolder();

// The options of a probe that keeps its connection: ControlMaster=auto, ControlPersist of
// ReuseConnections seconds and ControlPath in controlFolder(); ControlPath=none when
// ReuseConnections is 0 or there is no folder.
QStringList controlOptions(const ProgramSettings& programs);

// The master process that listens on the socket (the peer of a connection to it); none when
// nothing listens there.
std::optional<qint64> masterProcess(const QString& controlPath);

// Ends the connection behind the socket: "ssh -O exit", then its master process when it is still
// there. Returns once the master has gone, or after a few seconds at most.
void endConnection(const QString& controlPath, const ProgramSettings& programs);

// Remembers a socket that this program's probes use; endUsedConnections() ends each one.
void noteUsedConnection(const QString& controlPath);
void endUsedConnections(const ProgramSettings& programs);

// Ends the connections this program used when it goes (the monitor's main holds one).
class UsedConnectionsEnd {
public:
    explicit UsedConnectionsEnd(const ProgramSettings& programs) : m_programs(programs) { }
    ~UsedConnectionsEnd() { endUsedConnections(m_programs); }
    UsedConnectionsEnd(const UsedConnectionsEnd&) = delete;
    UsedConnectionsEnd& operator=(const UsedConnectionsEnd&) = delete;

private:
    ProgramSettings m_programs;
};

}  // namespace quorrin::remote
