// The session of a program's SSH client: the logins that ssh's configuration gives the servers,
// asked once per server without waiting for them ("ssh -G" as a step of the probe run) and kept
// as the rules say, and the connections kept between probes. A stand-in ssh logs every call and
// answers "-G" as a script says; every test makes its own session.

#include "remote/CaptureFolder.h"
#include "remote/Client.h"
#include "remote/OpenSshClient.h"
#include "remote/ProbeRun.h"
#include "remote/Session.h"
#include "support/StandInPrograms.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <pwd.h>
#include <unistd.h>

using namespace quorrin;
using namespace quorrin::remote;

namespace {

QString localUser()
{
    const struct passwd* account = ::getpwuid(::geteuid());
    return account != nullptr ? QString::fromLocal8Bit(account->pw_name) : QString();
}

}  // namespace

class SessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString log() const { return m_dir.filePath(QStringLiteral("calls.log")); }

    // A stand-in ssh: every call is one line of the log; "-G" prints the script's answer after
    // its delay and exits with its status; a probe prints its destination (the argument before
    // the command) as the answer.
    ProgramSettings standIn(const QByteArray& answer, int status = 0, const QByteArray& delay = "0") const
    {
        ProgramSettings programs;
        programs.sshClient = SshClient::OpenSsh;
        programs.reuseConnections = 0;
        programs.askpassProgram = QStringLiteral(QUORRIN_ASKPASS_PROGRAM);
        programs.sshProgram = testsupport::writeExecutable(
            m_dir.filePath(QStringLiteral("ssh")),
            "#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(log())
                + "'\n[ -z \"$QUORRIN_ASKPASS_LOGIN\" ] || echo \"prompt of $QUORRIN_ASKPASS_LOGIN\" >> '"
                + QFile::encodeName(log()) + "'\nif [ \"$1\" = -G ]; then\n  sleep " + delay + "\n  printf '%s\\n' '"
                + answer + "'\n  exit " + QByteArray::number(status)
                + "\nfi\nfor a; do prev=\"$cur\"; cur=\"$a\"; done\necho \"$prev\"\n");
        return programs;
    }

    QStringList calls() const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    int configQueries() const
    {
        const QStringList all = calls();
        return int(std::count_if(all.begin(), all.end(), [](const QString& c) { return c.startsWith("-G "); }));
    }

    // One probe of the server in the session, waited for.
    struct Ended {
        ProbeOutcome outcome;
        QByteArray captured;
    };
    Ended probe(const Client& client, Session& session, const store::LoginCredentials& credentials, int limit = 10)
    {
        const std::unique_ptr<CaptureFolder> folder = CaptureFolder::make();
        ProbeRun run(client, session);
        QSignalSpy finished(&run, &ProbeRun::finished);
        run.start(Probe::Status, credentials, folder->captureFile(1), limit);
        if (!run.isFinished())
            finished.wait(20000);
        return {run.outcome(), run.captured().value_or(QByteArray()).trimmed()};
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(log());
    }

    void destinationFromTheConfiguration_data()
    {
        QTest::addColumn<QByteArray>("answer");  // ssh -G's user line
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("user");  // stored user; empty: none
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("queries");
        QTest::addColumn<QString>("prompt");  // the login whose prompt askpass answers; empty: by key

        QTest::newRow("the configuration's own user")
            << QByteArray("user alice") << 0 << QString() << "db.example" << 1 << QString();
        QTest::newRow("ssh's default user counts as none")
            << ("user " + localUser().toUtf8()) << 0 << QString() << "root@db.example" << 1 << QString();
        QTest::newRow("a failed query logs in as root")
            << QByteArray() << 255 << QString() << "root@db.example" << 1 << QString();
        QTest::newRow("a stored user asks nothing") << QByteArray("user alice") << 0 << "bob"
                                                    << "bob@db.example" << 0 << QString();
        // The prompt names the host as the configuration resolves it.
        QTest::newRow("a password's prompt: the HostName")
            << QByteArray("user alice\nhostname 10.0.0.7") << 0 << QString() << "db.example" << 1 << "alice@10.0.0.7";
        QTest::newRow("a password's prompt: the HostKeyAlias")
            << QByteArray("user alice\nhostname 10.0.0.7\nhostkeyalias db-key") << 0 << QString() << "db.example" << 1
            << "alice@db-key";
        QTest::newRow("a stored user with a password asks too")
            << QByteArray("user alice\nhostname 10.0.0.7") << 0 << "bob"
            << "bob@db.example" << 1 << "bob@10.0.0.7";
        QTest::newRow("a failed query: the stored host")
            << QByteArray() << 255 << QString() << "root@db.example" << 1 << "root@db.example";
    }

    void destinationFromTheConfiguration()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, user);
        QFETCH(QString, destination);
        QFETCH(int, queries);
        QFETCH(QString, prompt);

        Session session;
        const OpenSshClient client(standIn(answer, status));
        store::LoginCredentials credentials{QStringLiteral("db.example"), QStringLiteral("22"),
                                            prompt.isEmpty() ? QString() : QStringLiteral("Pw-of-db-1")};
        credentials.user = user.isEmpty() ? QStringLiteral("root") : user;
        credentials.userStored = !user.isEmpty();
        const Ended ended = probe(client, session, credentials);
        QCOMPARE(ended.outcome.kind, ProbeOutcome::Answered);
        QCOMPARE(ended.captured, destination.toUtf8());
        QCOMPARE(configQueries(), queries);
        const QStringList prompts = calls().filter(QRegularExpression(QStringLiteral("^prompt of ")));
        QCOMPARE(prompts, prompt.isEmpty() ? QStringList() : QStringList{QStringLiteral("prompt of ") + prompt});
    }

    // One query per server: a good answer is kept while the server's settings stay, a failed
    // one for the current cycle only; another host, port, user, KeyFile or ssh program asks anew.
    void answersAreKeptAsTheRulesSay()
    {
        Session session;
        const store::LoginCredentials db{QStringLiteral("db.example"), QStringLiteral("22"), QString()};
        {
            const OpenSshClient client(standIn("user alice"));
            for (int i = 0; i < 3; ++i)
                QCOMPARE(probe(client, session, db).captured, QByteArray("db.example"));
            session.startCycle();
            QCOMPARE(probe(client, session, db).captured, QByteArray("db.example"));
            QCOMPARE(configQueries(), 1);

            store::LoginCredentials otherPort = db;
            otherPort.port = QStringLiteral("2222");
            otherPort.portStored = true;
            probe(client, session, otherPort);
            QCOMPARE(configQueries(), 2);
            probe(client, session, {QStringLiteral("web.example"), QStringLiteral("22"), QString()});
            QCOMPARE(configQueries(), 3);
        }
        {
            ProgramSettings withKey = standIn("user alice");
            withKey.keyFile = m_dir.filePath(QStringLiteral("id_ed25519"));
            probe(OpenSshClient(withKey), session, db);
            QCOMPARE(configQueries(), 4);
        }

        // A failed answer: kept within the cycle, asked again in the next one.
        QFile::remove(log());
        Session failing;
        const OpenSshClient broken(standIn(QByteArray(), 255));
        QCOMPARE(probe(broken, failing, db).captured, QByteArray("root@db.example"));
        QCOMPARE(probe(broken, failing, db).captured, QByteArray("root@db.example"));
        QCOMPARE(configQueries(), 1);
        failing.startCycle();
        probe(broken, failing, db);
        QCOMPARE(configQueries(), 2);
    }

    // The time limit counts from the run's start: a query that does not end within it ends the
    // probe as timed out, and no client is started after it.
    void timeLimitCoversTheQuery()
    {
        Session session;
        const OpenSshClient client(standIn("user alice", 0, "5"));
        const Ended ended = probe(client, session, {QStringLiteral("db.example"), QStringLiteral("22"), QString()}, 1);
        QCOMPARE(ended.outcome.kind, ProbeOutcome::TimedOut);
        QCOMPARE(reasonText(ended.outcome), QStringLiteral("ended by the time limit of 1 s"));
        QCOMPARE(calls().size(), 1);
    }

    // Skip during the query ends the run as Skip, without a client.
    void skipEndsTheQuery()
    {
        Session session;
        const OpenSshClient client(standIn("user alice", 0, "5"));
        const std::unique_ptr<CaptureFolder> folder = CaptureFolder::make();
        ProbeRun run(client, session);
        QSignalSpy finished(&run, &ProbeRun::finished);
        run.start(Probe::Status, {QStringLiteral("db.example"), QStringLiteral("22"), QString()},
                  folder->captureFile(1), 0);
        QVERIFY(!run.isFinished());
        QTRY_COMPARE(calls().size(), 1);
        run.skip();
        QVERIFY(finished.wait(3000));
        QCOMPARE(run.outcome().kind, ProbeOutcome::Skipped);
        QCOMPARE(calls().size(), 1);
        QVERIFY(!run.captured());
    }

    // Two sessions share nothing: a test (or a program) has its own.
    void sessionsShareNothing()
    {
        const OpenSshClient client(standIn("user alice"));
        const store::LoginCredentials db{QStringLiteral("db.example"), QStringLiteral("22"), QString()};
        Session first;
        Session second;
        probe(client, first, db);
        QVERIFY(client.knownLogin(db, first).has_value());
        QVERIFY(!client.knownLogin(db, second).has_value());
        first.noteConnection(QStringLiteral("/run/a"));
        QCOMPARE(first.takeConnections(), QStringList{QStringLiteral("/run/a")});
        QCOMPARE(second.takeConnections(), QStringList());
        QCOMPARE(first.takeConnections(), QStringList());
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
