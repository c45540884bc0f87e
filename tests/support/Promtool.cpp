/*
 * Pipes a text exposition into "promtool check metrics" and folds the outcome into one string,
 * where an empty one means that promtool ran to a clean end and said nothing.
 */
#include "support/Promtool.h"

#include <QProcess>
#include <QStandardPaths>

namespace quorrin::testsupport {

QString promtoolProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("promtool"));
}

QString promtoolComplaints(const QByteArray& exposition)
{
    const QString program = promtoolProgram();
    if (program.isEmpty())
        return QStringLiteral("promtool is not installed");
    QProcess check;
    check.start(program, {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!check.waitForStarted())
        return QStringLiteral("promtool cannot be started: %1").arg(check.errorString());
    check.write(exposition);
    check.closeWriteChannel();
    if (!check.waitForFinished(30000)) {
        // The second wait lets the killed child be collected before the QProcess leaves scope.
        check.kill();
        check.waitForFinished();
        return QStringLiteral("promtool did not end within 30 s");
    }
    QString said = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError()).trimmed();
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        return said.isEmpty() ? QStringLiteral("promtool failed with exit status %1").arg(check.exitCode()) : said;
    // Output of a run with exit code 0 is handed back too, so remarks count as complaints.
    return said;
}

}  // namespace quorrin::testsupport
