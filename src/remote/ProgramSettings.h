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
};

}  // namespace quorrin::remote
