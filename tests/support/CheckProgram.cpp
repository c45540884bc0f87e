#include "support/CheckProgram.h"

#include <QProcess>

namespace quorrin::testsupport {

CheckRun runProgram(const QProcessEnvironment& environment, const QString& program, const QString& folder,
                    const QStringList& args, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, args);
    CheckRun result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

CheckRun runCheckProgram(const QString& program, const QString& configHome, const QString& folder,
                         const QStringList& args, int timeoutMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return runProgram(environment, program, folder, args, timeoutMs);
}

}  // namespace quorrin::testsupport
