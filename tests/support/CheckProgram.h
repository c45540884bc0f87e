#pragma once

// quorrin-check (or a program beside it) run to its end as the plugin's tests run it: in a folder
// (the store's), with XDG_CONFIG_HOME naming the test's own configuration.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quorrin::testsupport {

struct CheckRun {
    int exitCode = -1;  // -1: it did not start, did not end in time, or crashed
    QByteArray out;
    QByteArray err;
};

// The program in the folder with that environment, given timeoutMs to end.
CheckRun runProgram(const QProcessEnvironment& environment, const QString& program, const QString& folder,
                    const QStringList& args, int timeoutMs = 60000);

// The program with the system's environment and XDG_CONFIG_HOME set to configHome.
CheckRun runCheckProgram(const QString& program, const QString& configHome, const QString& folder,
                         const QStringList& args, int timeoutMs = 60000);

}  // namespace quorrin::testsupport
