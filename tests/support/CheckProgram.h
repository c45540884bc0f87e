#pragma once

// quorrin-check run to its end as the plugin's tests run it: in a folder (the store's), with
// XDG_CONFIG_HOME naming the test's own configuration.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorrin::testsupport {

struct CheckRun {
    int exitCode = -1;  // -1: it did not start, did not end within a minute, or crashed
    QByteArray out;
    QByteArray err;
};

CheckRun runCheckProgram(const QString& program, const QString& configHome, const QString& folder,
                         const QStringList& args);

}  // namespace quorrin::testsupport
