/*
 * Runs two real programs as child processes in one working directory: store() waits for its
 * program to end, while start() leaves the monitor running for the test to watch. The monitor's
 * output gathers in m_output from two places, the readyRead handler and output(). Each read takes
 * bytes out of the process buffer, so nothing is counted twice.
 */
#include "MonitorProcess.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace quorrin::e2e {

namespace {

constexpr int kProgramMs = 30000;

}  // namespace

MonitorProcess::MonitorProcess(QString workPath, std::function<QProcessEnvironment()> environment)
    : m_workPath(std::move(workPath)), m_environment(std::move(environment))
{
    // m_context is declared last and so destroyed first, which cuts this connection before
    // m_output and m_monitor go.
    QObject::connect(&m_monitor, &QProcess::readyRead, &m_context, [this] { m_output += m_monitor.readAll(); });
}

MonitorProcess::~MonitorProcess()
{
    if (m_monitor.state() != QProcess::NotRunning) {
        m_monitor.kill();
        m_monitor.waitForFinished(5000);
    }
}

bool MonitorProcess::store(const QStringList& arguments, const QByteArray& input) const
{
    QDir().mkpath(m_workPath);
    QProcess store;
    store.setProcessEnvironment(m_environment());
    store.setWorkingDirectory(m_workPath);
    store.setProcessChannelMode(QProcess::MergedChannels);
    store.start(QStringLiteral(QUORRIN_STORE_PROGRAM), arguments);
    store.write(input);
    // The input is buffered; the channel closes once it is written, and the program then sees end
    // of input.
    store.closeWriteChannel();
    if (!store.waitForFinished(kProgramMs) || store.exitStatus() != QProcess::NormalExit || store.exitCode() != 0) {
        qWarning().noquote() << "quorrin-store" << arguments.join(QLatin1Char(' ')) << "failed:" << store.readAll();
        return false;
    }
    return true;
}

bool MonitorProcess::addServer(const QString& domain, const QString& port, const QString& password,
                               const QByteArray& baseline) const
{
    QStringList arguments{QStringLiteral("add"),    domain, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("--port"), port};
    if (!baseline.isEmpty()) {
        const QString file = QDir(m_workPath).filePath(QStringLiteral("../%1.baseline").arg(domain));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(baseline) != baseline.size())
            return false;
        // QFile buffers its writes, so the file must be closed before the other program reads it.
        out.close();
        arguments << QStringLiteral("--baseline-file") << file;
    }
    return store(arguments, password.toUtf8() + '\n');
}

bool MonitorProcess::start(const QStringList& arguments)
{
    QDir().mkpath(m_workPath);
    // Output of an earlier run must not count for this one.
    m_output.clear();
    m_monitor.setProcessEnvironment(m_environment());
    m_monitor.setWorkingDirectory(m_workPath);
    m_monitor.setStandardInputFile(QProcess::nullDevice());
    m_monitor.setProcessChannelMode(QProcess::MergedChannels);
    m_monitor.start(QStringLiteral(QUORRIN_MONITOR_PROGRAM), arguments);
    return m_monitor.waitForStarted(kProgramMs);
}

QByteArray MonitorProcess::output()
{
    m_output += m_monitor.readAll();
    return m_output;
}

bool MonitorProcess::endedWithStatusZero(int timeoutMs)
{
    // waitForFinished() also returns false for a process that has already ended, hence the state
    // check first.
    if (m_monitor.state() != QProcess::NotRunning && !m_monitor.waitForFinished(timeoutMs))
        return false;
    return m_monitor.exitStatus() == QProcess::NormalExit && m_monitor.exitCode() == 0;
}

QString MonitorProcess::exitText()
{
    // The output goes in last, so a "%1" inside it is not taken for a place marker.
    return QStringLiteral("state %1, exit status %2, exit code %3, output: %4")
        .arg(int(m_monitor.state()))
        .arg(int(m_monitor.exitStatus()))
        .arg(m_monitor.exitCode())
        .arg(QString::fromLocal8Bit(output()));
}

}  // namespace quorrin::e2e
