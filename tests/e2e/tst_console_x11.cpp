// The verification login as the administrator sees it: the real plink in a real xterm in a real
// X server (Xvfb), against a real SSH server. The console shows "Server Verified!" and closes by
// itself.

#include "XSession.h"

#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Launches.h"
#include "remote/Session.h"
#include "support/LaunchWait.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using quorrin::e2e::exactName;
using quorrin::e2e::XSession;
using quorrin::testsupport::SshServers;

namespace {

constexpr int kWindowMs = 30000;
// The login, two seconds on the server and the end of the console, with room to spare.
constexpr int kCloseMs = 60000;

const QString kTitle = QStringLiteral("quorrin-verification-console");

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestConsoleX11 : public QObject {
    Q_OBJECT

private slots:
    void verificationLoginShowsVerifiedAndCloses();
};

void TestConsoleX11::verificationLoginShowsVerifiedAndCloses()
{
    const QString missing = XSession::missingRequirement();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        QSKIP("the console test needs 'xterm' (scripts/install-deps installs it), which is not on PATH");
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();

    XSession x;
    QVERIFY2(x.start(), qPrintable(x.errorString()));
    SshServers servers;
    QVERIFY2(servers.start() == 0, qPrintable(servers.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    quorrin::testsupport::becomeSubreaper();

    // The console terminal is xterm itself, with a title to find it by and its log of everything
    // it showed.
    const QString log = dir.filePath(QStringLiteral("console.log"));
    quorrin::remote::ProgramSettings programs;
    programs.consoleTerminal = quorrin::testsupport::writeExecutable(
        dir.filePath(QStringLiteral("console-terminal")),
        QStringLiteral("#!/bin/sh\nexec xterm -title '%1' -l -lf '%2' \"$@\"\n").arg(kTitle, log).toUtf8());
    qputenv("DISPLAY", x.display().toLatin1());
    qunsetenv("XAUTHORITY");
    qunsetenv("WAYLAND_DISPLAY");

    quorrin::remote::Session session;
    const quorrin::remote::LaunchResult launched = quorrin::testsupport::launchAndWait(
        quorrin::testsupport::Launch::Verification, programs, session, servers.server(0).credentials());
    QVERIFY2(launched.started, qPrintable(launched.error));

    const quint32 console = x.waitForWindow(exactName(kTitle), kWindowMs);
    QVERIFY2(console != 0, "the console window never appeared");
    // Nobody presses a key: the console closes by itself once the login has ended.
    QVERIFY2(
        x.waitForWindowGone(console, kCloseMs),
        qPrintable(QStringLiteral("the console stayed open; it shows: ") + QString::fromLocal8Bit(fileContent(log))));
    QVERIFY(quorrin::testsupport::reapDetached(launched.pid, kCloseMs));
    const QByteArray shown = fileContent(log);
    QVERIFY2(shown.contains("Server Verified!"), shown.constData());
    QVERIFY2(!shown.contains("Press Return"), shown.constData());
}

QTEST_GUILESS_MAIN(TestConsoleX11)
#include "tst_console_x11.moc"
