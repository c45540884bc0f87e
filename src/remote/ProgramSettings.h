#pragma once

#include <QString>
#include <QStringList>

namespace quorrin::remote {

// Names of the outside programs, found through PATH unless a path is given.
struct ProgramSettings {
    QString plinkProgram = QStringLiteral("plink");
    QString puttyProgram = QStringLiteral("putty");
    // The terminal emulator that shows a console program; given the program after "-e".
    // Empty: "x-terminal-emulator", else "xterm".
    QString consoleTerminal;
    // The private key a server stored without a password logs in with ("-i"), besides the keys
    // of the SSH agent (SSH_AUTH_SOCK); empty: the agent's keys only. plink and putty read
    // PuTTY's own key format (.ppk).
    QString keyFile;
};

}  // namespace quorrin::remote
