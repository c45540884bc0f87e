// The alert command: started for each change with its arguments as a list, detached, ended at its
// time limit with whatever it started, its failures reported and never in the way; it gets no
// descriptor and nothing of the environment beyond the monitor's own. And the mail command that
// the README offers, against a stand-in sendmail.

#include "alerts/AlertCommand.h"
#include "support/FileContents.h"
#include "support/StandInPrograms.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace quorrin;
using alerts::State;

// Lets a test's data table carry an AlertChange, which addColumn() and QFETCH need to know as a
// metatype. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(alerts::AlertChange)

namespace {

// The longest that a wait in these tests may last; a wait ends as soon as its condition holds. It
// is shorter than the 30 s limit most runners get here, so a command that hangs fails the wait
// before the runner would end it.
constexpr int kEndMs = 15000;

// Collects what a runner reports. The callback holds a pointer to this object, so it must outlive
// the runner: each test declares its Reports first, and locals are destroyed in reverse order.
struct Reports {
    QStringList lines;
    alerts::Report report()
    {
        return [this](const QString& line) { lines << line; };
    }
};

alerts::AlertChange change(const QString& domain, State newState, std::optional<State> oldState, const QString& reason)
{
    // The aspect is derived from the new state, so a row cannot pair a state with the wrong
    // aspect. The time stays null.
    return alerts::AlertChange{domain, alerts::aspectOf(newState), newState, oldState, reason, QDateTime()};
}

// A command that records its arguments, NUL-terminated, in a file of its own per run.
QString recordingCommand(const QString& dir)
{
    // mktemp gives each run its own file, so commands running side by side do not mix their
    // records. NUL is the one byte an argument cannot contain, so spaces, line breaks and empty
    // arguments survive. arg() replaces only %1; the %s of printf has no digit and is left alone.
    return testsupport::writeExecutable(QDir(dir).filePath(QStringLiteral("record")),
                                        QStringLiteral("#!/bin/sh\n"
                                                       "out=$(mktemp '%1/call.XXXXXX')\n"
                                                       "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n")
                                            .arg(dir)
                                            .toUtf8());
}

QList<QStringList> recordedCalls(const QString& dir)
{
    QList<QStringList> calls;
    // The names end in mktemp's random letters, so the order of the calls says nothing about which
    // command ran first.
    for (const QString& name : QDir(dir).entryList({QStringLiteral("call.*")}, QDir::Files, QDir::Name)) {
        // Two arguments, "a" and an empty one, are recorded as a, NUL, NUL and split into three
        // parts; dropping the last gives the two back.
        QList<QByteArray> parts = testsupport::fileBytes(QDir(dir).filePath(name)).split('\0');
        parts.removeLast();  // after the last terminator
        QStringList arguments;
        for (const QByteArray& part : parts)
            arguments << QString::fromUtf8(part);
        calls << arguments;
    }
    return calls;
}

qint64 readPid(const QString& path)
{
    // The scripts write the number with echo, whose line break is trimmed. Text that is not a
    // number gives 0, which is no process a test could have started.
    return testsupport::fileBytes(path).trimmed().toLongLong();
}

QSet<QString> environmentOf(qint64 pid)
{
    QSet<QString> entries;
    // The kernel shows the environment a program was started with as NAME=value entries, each
    // ended by NUL, hence the empty part to skip. A set makes the comparison independent of their
    // order.
    for (const QByteArray& entry : testsupport::fileBytes(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0')) {
        if (!entry.isEmpty())
            entries.insert(QString::fromLocal8Bit(entry));
    }
    return entries;
}

}  // namespace

// Starts real programs through AlertCommandRunner and judges them by the files they leave, by
// /proc and by the collected reports. The runner announces each end with a signal, so the tests
// wait in the event loop instead of blocking.
class TestAlertCommand : public QObject {
    Q_OBJECT

private slots:
    void argumentsArriveUnchanged_data()
    {
        QTest::addColumn<alerts::AlertChange>("change");
        // The five places are fixed: domain, aspect, new state, old state, reason. A missing old
        // state reads "unknown" and a missing reason is still passed as an empty argument, so a
        // script can count on $1 to $5.
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("going offline") << change("web1.example", State::Offline, State::Online, "connection refused")
                                       << QStringList{"web1.example", "status", "offline", "online",
                                                      "connection refused"};
        QTest::newRow("first probe, no reason") << change("db.example", State::RaidDiffers, std::nullopt, QString())
                                                << QStringList{"db.example", "raid", "differs", "unknown", ""};
        QTest::newRow("an array degraded")
            << change("web1", State::RaidDegraded, State::RaidMatches, "md0 degraded, sdb1 failed")
            << QStringList{"web1", "raid", "degraded", "matches", "md0 degraded, sdb1 failed"};
        QTest::newRow("backup recovering")
            << change("files", State::BackupSucceeded, State::BackupFailed, "the report of 03:00 says it succeeded")
            << QStringList{"files", "backup", "succeeded", "failed", "the report of 03:00 says it succeeded"};
        // Were any of this parsed by a shell, the substitutions or the command after the semicolon
        // would make a file MADE, and the quotes and $HOME would not arrive as written.
        QTest::newRow("what a shell would run, quotes and spaces")
            << change("$(touch MADE) `touch MADE` \"quoted\" it's; touch MADE", State::Offline, State::Online,
                      "a *reason* with\na line break and $HOME")
            << QStringList{"$(touch MADE) `touch MADE` \"quoted\" it's; touch MADE", "status", "offline", "online",
                           "a *reason* with\na line break and $HOME"};
    }

    void argumentsArriveUnchanged()
    {
        QFETCH(alerts::AlertChange, change);
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));  // where a shell would make MADE

        Reports reports;
        alerts::AlertCommandRunner runner(recordingCommand(dir.path()), std::chrono::seconds(30), reports.report());
        // Checks the argument list by itself first, so that a wrong list is told apart from one
        // that is changed on its way to the program.
        QCOMPARE(alerts::AlertCommandRunner::argumentsFor(change), arguments);
        QSignalSpy ended(&runner, &alerts::AlertCommandRunner::commandEnded);
        runner.run(change);
        QCOMPARE(runner.running(), 1);  // run() returned without waiting for it
        QVERIFY(ended.wait(kEndMs));
        QDir::setCurrent(previous);

        QCOMPARE(recordedCalls(dir.path()), QList<QStringList>{arguments});
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("MADE"))));
        QVERIFY2(reports.lines.isEmpty(), qPrintable(reports.lines.join(QLatin1Char('\n'))));
        QCOMPARE(runner.running(), 0);
    }

    void aCommandPerChange()
    {
        QTemporaryDir dir;
        Reports reports;
        alerts::AlertCommandRunner runner(recordingCommand(dir.path()), std::chrono::seconds(30), reports.report());
        QSignalSpy ended(&runner, &alerts::AlertCommandRunner::commandEnded);
        for (const QString& domain : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            runner.run(change(domain, State::Offline, State::Online, QString()));
        // Counts the signals, because a single wait() would return after the first of the three
        // commands.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, kEndMs);
        QStringList domains;
        for (const QStringList& call : recordedCalls(dir.path()))
            domains << call.value(0);
        // The commands run side by side and their records have random names, so only the sorted
        // domains can be compared.
        domains.sort();
        QCOMPARE(domains, (QStringList{"a", "b", "c"}));
    }

    // A command past its limit is ended with what it started; the monitor's limit is 30 s.
    void aHangingCommandIsEnded()
    {
        QTemporaryDir dir;
        // The shell starts a sleep in the background and waits for it, so ending the shell alone
        // would leave the sleep running. Both process numbers are written down for the checks.
        const QString program = testsupport::writeExecutable(dir.filePath(QStringLiteral("hang")),
                                                             QStringLiteral("#!/bin/sh\n"
                                                                            "echo $$ > '%1/pid'\n"
                                                                            "sleep 300 &\n"
                                                                            "echo $! > '%1/child'\n"
                                                                            "wait\n")
                                                                 .arg(dir.path())
                                                                 .toUtf8());
        Reports reports;
        alerts::AlertCommandRunner runner(program, std::chrono::milliseconds(500), reports.report());
        QSignalSpy ended(&runner, &alerts::AlertCommandRunner::commandEnded);
        runner.run(change(QStringLiteral("web1"), State::Offline, State::Online, QString()));
        // The script makes this file last, so once it is there the shell's own number has been
        // written too.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("child"))), kEndMs);
        const qint64 pid = readPid(dir.filePath(QStringLiteral("pid")));
        const qint64 child = readPid(dir.filePath(QStringLiteral("child")));
        QVERIFY(pid > 0 && child > 0);
        // Shows that the child was alive before the limit; without this the later check that it is
        // gone would prove nothing.
        QVERIFY(testsupport::processRunning(child));

        QVERIFY(ended.wait(kEndMs));
        QVERIFY(!testsupport::processRunning(pid));
        // The shell must be gone when commandEnded arrives, but its orphaned child may take a
        // moment longer to vanish, so this check is repeated.
        QTRY_VERIFY_WITH_TIMEOUT(!testsupport::processRunning(child), kEndMs);
        QCOMPARE(reports.lines.size(), 1);
        QVERIFY2(reports.lines[0].contains(QStringLiteral("ended after 0.5 s"))
                     && reports.lines[0].contains(QStringLiteral("web1")),
                 qPrintable(reports.lines[0]));
    }

    void failuresAreReportedAndNothingStops_data()
    {
        QTest::addColumn<QByteArray>("script");  // empty: no such program
        // A program that cannot be started is reported once for all three runs, while one that
        // starts and then fails is reported each time.
        QTest::addColumn<int>("lines");          // of three failing runs
        QTest::addColumn<QString>("says");

        QTest::newRow("missing program: once") << QByteArray() << 1 << "cannot be started";
        QTest::newRow("not executable: once") << QByteArray("-") << 1 << "cannot be started";
        QTest::newRow("non-zero status: each time") << QByteArray("#!/bin/sh\nexit 3\n") << 3 << "ended with status 3";
        QTest::newRow("killed by a signal: each time")
            << QByteArray("#!/bin/sh\nkill -KILL $$\n") << 3 << "ended abnormally";
    }

    void failuresAreReportedAndNothingStops()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, lines);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QString program = dir.filePath(QStringLiteral("alert"));
        // The dash stands for a file that exists but cannot be run: QFile creates it without the
        // execute permission.
        if (script == "-") {
            QFile plain(program);
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.write("#!/bin/sh\n");
        } else if (!script.isEmpty()) {
            program = testsupport::writeExecutable(program, script);
        }
        Reports reports;
        alerts::AlertCommandRunner runner(program, std::chrono::seconds(30), reports.report());
        QSignalSpy ended(&runner, &alerts::AlertCommandRunner::commandEnded);
        for (int i = 0; i < 3; ++i)
            runner.run(change(QStringLiteral("web%1").arg(i), State::Offline, State::Online, QString()));
        // A command that never started must be announced as ended too, or the count would stay
        // below three in the first two rows.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, kEndMs);
        // A failed start must not leave its run counted as still running.
        QCOMPARE(runner.running(), 0);
        QCOMPARE(reports.lines.size(), lines);
        for (const QString& line : reports.lines) {
            QVERIFY2(line.contains(says) && line.contains(program), qPrintable(line));
        }
    }

    // No descriptor of the monitor (here: this test's own, opened without close-on-exec), no
    // variable that the monitor's environment does not have, a session of its own.
    void theCommandGetsNothingOfTheMonitor()
    {
        QTemporaryDir dir;
        const int leaked = ::open(QFile::encodeName(dir.filePath(QStringLiteral("secret"))).constData(),
                                  O_RDWR | O_CREAT, 0600);
        // pipe() leaves close-on-exec off as well, so its two ends would also turn up in the
        // command if descriptors were passed on.
        int pipeEnds[2] = {-1, -1};
        QVERIFY(leaked >= 0 && ::pipe(pipeEnds) == 0);
        // exec puts sleep in the place of the shell within the same process, so the number written
        // before it is the one to look up in /proc.
        const QString program = testsupport::writeExecutable(dir.filePath(QStringLiteral("wait")),
                                                             QStringLiteral("#!/bin/sh\n"
                                                                            "echo $$ > '%1/pid'\n"
                                                                            "exec sleep 300\n")
                                                                 .arg(dir.path())
                                                                 .toUtf8());
        // Declared outside the block so that the process can still be checked after the runner is
        // destroyed at the block's end.
        qint64 pid = 0;
        {
            Reports reports;
            alerts::AlertCommandRunner runner(program, std::chrono::seconds(30), reports.report());
            runner.run(change(QStringLiteral("web1"), State::Offline, State::Online, QString()));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("pid"))), kEndMs);
            pid = readPid(dir.filePath(QStringLiteral("pid")));
            // Until the exec this name is "wait", that of the script. Looking earlier would show
            // the shell, which holds the script file open itself.
            QTRY_COMPARE_WITH_TIMEOUT(testsupport::fileBytes(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed(),
                                      QByteArray("sleep"), kEndMs);

            // sleep may hold a locale file open for a moment as it starts; an inherited descriptor
            // would stay.
            const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
            // QDir::System is needed for the listing to include links to devices, pipes and
            // sockets, which are just what a leaked descriptor may be.
            QTRY_COMPARE_WITH_TIMEOUT(
                QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                (QStringList{"0", "1", "2"}), kEndMs);
            QCOMPARE(QFile::symLinkTarget(fdDir + QStringLiteral("/0")), QStringLiteral("/dev/null"));
            QCOMPARE(QFile::symLinkTarget(fdDir + QStringLiteral("/1")), QStringLiteral("/dev/null"));

            // The monitor's environment, nothing added; the script's shell sets PWD itself.
            const auto withoutPwd = [](QSet<QString> entries) {
                entries.removeIf([](const QString& entry) { return entry.startsWith(QLatin1String("PWD=")); });
                return entries;
            };
            // This test is the process that starts the command, so its own environment is what the
            // command should have.
            const QStringList own = QProcess::systemEnvironment();
            QCOMPARE(withoutPwd(environmentOf(pid)), withoutPwd(QSet<QString>(own.begin(), own.end())));

            // The fields are number, name, state, parent, process group and session, so index 5 is
            // the session. Splitting at spaces works because the name, (sleep), contains none. A
            // session with the process's own number means that the process leads it.
            const QList<QByteArray> stat = testsupport::fileBytes(QStringLiteral("/proc/%1/stat").arg(pid)).split(' ');
            QCOMPARE(stat.value(5).toLongLong(), pid);  // the session's leader
            QCOMPARE(runner.running(), 1);
        }
        // The monitor ending ends its commands.
        QTRY_VERIFY_WITH_TIMEOUT(!testsupport::processRunning(pid), kEndMs);
        ::close(leaked);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }

    void theMailCommandSendsOneMail_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("subject");

        // No header smuggled in through the domain: its line break is a space.
        QTest::newRow("ascii, a line break in the domain")
            << QStringLiteral("web1.example\nBcc: someone@example.net") << QStringLiteral("connection refused")
            << QStringLiteral("[quorrin] web1.example Bcc: someone@example.net: status offline (was online)");
        // A header holds ASCII only: the UTF-8 subject is one encoded word, the body stays UTF-8.
        QTest::newRow("utf-8 domain and reason")
            << QStringLiteral("m\u00fcller.example") << QStringLiteral("Verbindung abgelehnt \u2013 \u00e4\u00f6\u00fc")
            << QStringLiteral("=?UTF-8?B?%1?=")
                   .arg(QString::fromLatin1(QStringLiteral("[quorrin] m\u00fcller.example: status offline (was online)")
                                                .toUtf8()
                                                .toBase64()));
    }

    void theMailCommandSendsOneMail()
    {
        QFETCH(QString, domain);
        QFETCH(QString, reason);
        QFETCH(QString, subject);
        QTemporaryDir dir;
        testsupport::writeExecutable(dir.filePath(QStringLiteral("sendmail")),
                                     QStringLiteral("#!/bin/sh\n"
                                                    "printf '%s\\n' \"$@\" > '%1/sendmail.args'\n"
                                                    "cat > '%1/sendmail.mail'\n")
                                         .arg(dir.path())
                                         .toUtf8());
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + path);
        qputenv("QUORRIN_ALERT_MAIL_TO", "admin@example.org");

        Reports reports;
        alerts::AlertCommandRunner runner(QStringLiteral(QUORRIN_SOURCE_DIR "/scripts/alert-mail"),
                                          std::chrono::seconds(30), reports.report());
        QSignalSpy ended(&runner, &alerts::AlertCommandRunner::commandEnded);
        runner.run(change(domain, State::Offline, State::Online, reason));
        QVERIFY(ended.wait(kEndMs));
        // Put back only after the command has ended, and before the checks, since a failed check
        // leaves the test at once and later tests would see the changed values.
        qputenv("PATH", path);
        qunsetenv("QUORRIN_ALERT_MAIL_TO");
        QVERIFY2(reports.lines.isEmpty(), qPrintable(reports.lines.join(QLatin1Char('\n'))));

        // With -t sendmail takes the recipients from the headers, so no address appears among the
        // arguments; -oi keeps a line with a lone dot from ending the mail.
        QCOMPARE(testsupport::fileBytes(dir.filePath(QStringLiteral("sendmail.args"))), QByteArray("-t\n-oi\n"));
        const QByteArray raw = testsupport::fileBytes(dir.filePath(QStringLiteral("sendmail.mail")));
        const QByteArray rawHeaders = raw.left(raw.indexOf("\n\n"));
        // Looks at the raw bytes, before decoding. A byte of a UTF-8 sequence fails on either kind
        // of char: it is negative where char is signed and above '~' where it is not.
        for (const char byte : rawHeaders)
            QVERIFY2(byte == '\n' || (byte >= ' ' && byte <= '~'), rawHeaders.constData());
        const QString mail = QString::fromUtf8(raw);
        const QStringList headers = mail.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
        const QString body = mail.section(QStringLiteral("\n\n"), 1);
        // Comparing the whole list also catches an added header: a Bcc line let through from the
        // domain would make a sixth entry.
        QCOMPARE(
            headers,
            (QStringList{QStringLiteral("To: admin@example.org"), QStringLiteral("Subject: ") + subject,
                         QStringLiteral("MIME-Version: 1.0"), QStringLiteral("Content-Type: text/plain; charset=UTF-8"),
                         QStringLiteral("Content-Transfer-Encoding: 8bit")}));
        QVERIFY2(body.contains(QStringLiteral("Reason:    ") + reason + QLatin1Char('\n')), qPrintable(body));
        QVERIFY2(body.contains(QStringLiteral("Now:       offline\n")), qPrintable(body));
    }
};

// The tests need an event loop for signals and timers but no windows, so they run without a
// display.
QTEST_GUILESS_MAIN(TestAlertCommand)
#include "tst_alertcommand.moc"
