#pragma once

#include <QString>
#include <QStringList>

namespace quorrin::remote {

// Which SSH client the probes, the terminal and the verification login run.
enum class SshClient {
    Plink,    // PuTTY's plink and putty, with PuTTY's host-key cache
    OpenSsh,  // OpenSSH's ssh, with the user's ~/.ssh/config, known_hosts and agent
};

// Names of the outside programs, found through PATH unless a path is given.
struct ProgramSettings {
    QString plinkProgram = QStringLiteral("plink");
    QString puttyProgram = QStringLiteral("putty");
    // The terminal emulator that shows a console program; given the program after "-e".
    // Empty: "x-terminal-emulator", else "xterm".
    QString consoleTerminal;
    // The private key a server stored without a password logs in with ("-i"), besides the keys
    // of the SSH agent (SSH_AUTH_SOCK); empty: the agent's keys only. plink and putty read
    // PuTTY's own key format (.ppk), ssh OpenSSH's.
    QString keyFile;

    SshClient sshClient = SshClient::Plink;
    QString sshProgram = QStringLiteral("ssh");
    // With OpenSSH: how many seconds a connection stays open after its last use, so that the next
    // probes of the server run over it without a new login; 0: every probe logs in anew.
    int reuseConnections = kDefaultReuseConnections;
    // With OpenSSH: the program ssh asks for a password (SSH_ASKPASS), which hands over the one
    // in the password channel; found beside the program or in the install's libexec folder.
    QString askpassProgram;
    // HealthChecks: the status probe also brings back the server's disks, memory, load, failed
    // units and a pending reboot (remote/StatusCommand.h); false: the RAID and backup command alone.
    bool healthChecks = true;

    static constexpr int kDefaultReuseConnections = 3600;
    static constexpr int kMaximumReuseConnections = 86400;
};

}  // namespace quorrin::remote
