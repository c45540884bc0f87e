#pragma once

// The real quorrin-monitor as an end-to-end test starts it: in a working directory of its own,
// with its store made and filled by the real quorrin-store, in an environment that the test
// gives (the X or Wayland session, the settings folder, PuTTY's folder). Its output (standard
// output and error together) is collected while the test serves events.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorrin::e2e {

class MonitorProcess {
public:
    // workPath: the working directory, made when missing; environment: asked anew for each
    // program started, so that it may change in between.
    MonitorProcess(QString workPath, std::function<QProcessEnvironment()> environment);
    ~MonitorProcess();  // kills a program still running
    MonitorProcess(const MonitorProcess&) = delete;
    MonitorProcess& operator=(const MonitorProcess&) = delete;

    QString workPath() const { return m_workPath; }

    // quorrin-store in the working directory with these arguments, the input on its standard
    // input; true when it ended with status 0 (else its output is logged).
    bool store(const QStringList& arguments, const QByteArray& input = QByteArray()) const;
    // quorrin-store add: the server on 127.0.0.1 at the port, its password on standard input,
    // and the baseline, when one is given, from a file beside the working directory.
    bool addServer(const QString& domain, const QString& port, const QString& password,
                   const QByteArray& baseline = QByteArray()) const;

    // Starts quorrin-monitor with these arguments and waits until it runs.
    bool start(const QStringList& arguments = {});
    bool running() const { return m_monitor.state() == QProcess::Running; }
    qint64 pid() const { return m_monitor.processId(); }
    // What the program printed so far.
    QByteArray output();

    // Waits for the program's end; true when it ended by itself with status 0.
    bool endedWithStatusZero(int timeoutMs);
    // Whether the program has ended by a signal that nobody sent it (a crash).
    bool crashed() const
    {
        return m_monitor.state() == QProcess::NotRunning && m_monitor.exitStatus() == QProcess::CrashExit;
    }
    // The program's state, exit and output, for a failure message.
    QString exitText();

private:
    QString m_workPath;
    std::function<QProcessEnvironment()> m_environment;
    QProcess m_monitor;
    QByteArray m_output;
    QObject m_context;  // the receiver of the output, gone with this object
};

}  // namespace quorrin::e2e
