#pragma once

// Stand-ins for the SSH server fixture (support/SshServers.h) behind the scripted probe starter:
// the same setups, indexes, ports and stops, but each probe ends at once as the server would
// answer it, and no server or client runs. For the tests of the check cycle's and the grid's own
// logic; what a real client does (passwords, keys, its reasons, its time limit, kept
// connections) stays with the real servers.
//
// A probe of 127.0.0.1 at a started server's port answers as that server would: the uptime in
// whole seconds, the backup report files and the RAID status of its setup, with CRLF line ends
// when it has them; it hangs where the setup hangs, and an answer that floods ends at the cap
// with the capture cut there. A wrong password or a login by key without an authorized key is
// access denied; a stopped server's port, or one where no server was started, is refused.

#include "support/FakeProbeStarter.h"
#include "support/SshServers.h"

#include <QList>
#include <QString>
#include <vector>

namespace quorrin::testsupport {

class FakeServers {
public:
    static QString missingRequirement() { return QString(); }

    FakeServers();
    FakeServers(const FakeServers&) = delete;
    FakeServers& operator=(const FakeServers&) = delete;

    int start(const SshServerSetup& setup = SshServerSetup());
    bool start(const QList<SshServerSetup>& setups);
    int count() const { return int(m_servers.size()); }
    const SshServer& server(int index) const { return m_servers.at(std::size_t(index)); }
    void stop(int index);
    void stopAll();
    bool setUptime(int index, const QByteArray& uptime);
    // The server's setup, to change how it answers from its next probe on.
    SshServerSetup& setup(int index) { return m_servers.at(std::size_t(index)).setup; }
    QString errorString() const { return QString(); }
    // How many probes reached the server.
    int logins(int index) const { return m_logins.at(std::size_t(index)); }

    FakeProbeStarter& starter() { return m_starter; }

private:
    FakeScript scriptFor(const remote::ProbeRequest& request);

    FakeProbeStarter m_starter;
    std::vector<SshServer> m_servers;
    std::vector<bool> m_stopped;
    std::vector<int> m_logins;
};

}  // namespace quorrin::testsupport
