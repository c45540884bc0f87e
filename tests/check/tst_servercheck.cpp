// The plugin's judgement of a probe that could not run here: a program of the configured client
// that cannot be started is told by its own name and setting, never by the other client's.
#include "check/ServerCheck.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ProbeWait.h"
#include "remote/Session.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quorrin;

class ServerCheckTest : public QObject {
    Q_OBJECT

private slots:
    void cannotStartNamesTheConfiguredClient_data();
    void cannotStartNamesTheConfiguredClient();
};

void ServerCheckTest::cannotStartNamesTheConfiguredClient_data()
{
    QTest::addColumn<bool>("openSsh");
    QTest::addColumn<QString>("sshProgram");  // ssh's program; plink's is always missing
    QTest::addColumn<QString>("askpass");
    QTest::addColumn<QString>("password");  // empty: a key login, which needs no helper
    QTest::addColumn<QString>("named");     // the program the message names
    QTest::addColumn<QString>("setting");   // the setting it tells to change
    QTest::addColumn<QString>("notNamed");  // a setting of the other client, never named

    const QString missing = QStringLiteral("/nonexistent/quorrin");
    QTest::newRow("plink missing") << false << QStringLiteral("ssh") << QString() << QString()
                                   << missing + QStringLiteral("/plink") << QStringLiteral("Set PlinkProgram")
                                   << QStringLiteral("SshProgram");
    QTest::newRow("ssh missing") << true << missing + QStringLiteral("/ssh") << QString() << QString()
                                 << missing + QStringLiteral("/ssh") << QStringLiteral("Set SshProgram")
                                 << QStringLiteral("PlinkProgram");
    QTest::newRow("quorrin-askpass missing")
        << true << QStringLiteral("ssh") << missing + QStringLiteral("/quorrin-askpass")
        << QStringLiteral("Some-Password-1") << missing + QStringLiteral("/quorrin-askpass")
        << QStringLiteral("Set SshClient") << QStringLiteral("PlinkProgram");
}

void ServerCheckTest::cannotStartNamesTheConfiguredClient()
{
    QFETCH(bool, openSsh);
    QFETCH(QString, sshProgram);
    QFETCH(QString, askpass);
    QFETCH(QString, password);
    QFETCH(QString, named);
    QFETCH(QString, setting);
    QFETCH(QString, notNamed);

    remote::ProgramSettings programs;
    programs.sshClient = openSsh ? remote::SshClient::OpenSsh : remote::SshClient::Plink;
    programs.plinkProgram = QStringLiteral("/nonexistent/quorrin/plink");
    programs.sshProgram = sshProgram;
    programs.askpassProgram = askpass;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Nothing listens on port 1: a client that started would be refused, never answered.
    const store::LoginCredentials credentials{QStringLiteral("127.0.0.1"), QStringLiteral("1"), password};
    remote::Session session;
    const remote::ProbeRunEnd end = remote::runProbe(*remote::makeClient(programs), session, remote::Probe::Status,
                                                     credentials, folder.filePath(QStringLiteral("~capture.tmp")), 5);
    const check::StatusProbeRun run = check::statusProbeRun(end.outcome, end.captured, end.elapsedMs);
    QCOMPARE(run.outcome.kind, remote::ProbeOutcome::NotStarted);
    QVERIFY(run.localFailure.has_value());
    const QString& message = *run.localFailure;
    QVERIFY2(message.contains(QStringLiteral("\"%1\" cannot be started").arg(named)), qPrintable(message));
    QVERIFY2(message.contains(setting), qPrintable(message));
    QVERIFY2(!message.contains(notNamed), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("No server was contacted.")), qPrintable(message));
}

QTEST_GUILESS_MAIN(ServerCheckTest)
#include "tst_servercheck.moc"
