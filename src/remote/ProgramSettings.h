#pragma once

#include "settings/SettingTable.h"

#include <QString>
#include <QStringList>

namespace quorrin::remote {

// Which SSH client the probes, the terminal and the verification login run; in the order of the
// choices of the SshClient setting.
enum class SshClient {
    Plink,    // PuTTY's plink and putty, with PuTTY's host-key cache
    OpenSsh,  // OpenSSH's ssh, with the user's ~/.ssh/config, known_hosts and agent
};

// Names of the outside programs, found through PATH unless a path is given; the defaults are those
// of the settings' table.
struct ProgramSettings {
    QString plinkProgram = settings::defaultText(settings::Key::PlinkProgram);
    QString puttyProgram = settings::defaultText(settings::Key::PuttyProgram);
    // The terminal emulator that shows a console program; given the program after "-e".
    // Empty: "x-terminal-emulator", else "xterm".
    QString consoleTerminal = settings::defaultText(settings::Key::ConsoleTerminal);
    // The private key a server stored without a password logs in with ("-i"), besides the keys
    // of the SSH agent (SSH_AUTH_SOCK); empty: the agent's keys only. plink and putty read
    // PuTTY's own key format (.ppk), ssh OpenSSH's.
    QString keyFile = settings::defaultText(settings::Key::KeyFile);

    SshClient sshClient = static_cast<SshClient>(settings::defaultWhole(settings::Key::SshClient));
    QString sshProgram = settings::defaultText(settings::Key::SshProgram);
    // With OpenSSH: how many seconds a connection stays open after its last use, so that the next
    // probes of the server run over it without a new login; 0: every probe logs in anew.
    int reuseConnections = kDefaultReuseConnections;
    // With OpenSSH: the program ssh asks for a password (SSH_ASKPASS), which hands over the one
    // in the password channel; found beside the program or in the install's libexec folder.
    QString askpassProgram;
    // HealthChecks: the status probe also brings back the server's disks, memory, load, failed
    // units and a pending reboot (remote/StatusCommand.h); false: the RAID and backup command alone.
    bool healthChecks = settings::defaultSwitch(settings::Key::HealthChecks);

    static constexpr int kDefaultReuseConnections = settings::defaultWhole(settings::Key::ReuseConnections);
    static constexpr int kMaximumReuseConnections = settings::highestWhole(settings::Key::ReuseConnections);
};

}  // namespace quorrin::remote
