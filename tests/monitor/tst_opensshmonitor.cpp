// The monitor window with OpenSSH's ssh as its client (SshClient=openssh) against real fixture
// servers: its check cycles (one probe at a time and several side by side) and the grid's RAID
// re-read log in once per server, by password and by key, and run over the connection kept since.

#include "maintenance/AddServer.h"
#include "maintenance/VerificationWindow.h"
#include "monitor/MainWindow.h"
#include "remote/ControlConnections.h"
#include "support/MonitorRig.h"
#include "support/OpenSshHome.h"
#include "support/RealProbeStarter.h"
#include "support/SshServers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace quorrin;
using monitor::Column;
using testsupport::SshServerSetup;

namespace {

// One limit for every wait on real ssh work here: a cycle coming to rest, a kept connection
// ending, a verification finishing. The QTRY macros go on as soon as their condition holds, so a
// high limit costs time only when a test fails.
constexpr int kCycleTimeoutMs = 60000;
// Passed in when the servers are added and expected back word for word from the RAID re-read.
const QString kMdstat = QString::fromLatin1(testsupport::kDefaultMdstat);

}  // namespace

// Each test builds its own rig, servers and home, so neither login counts nor kept connections
// carry over between tests or data rows.
class TestOpenSshMonitor : public QObject {
    Q_OBJECT

private slots:
    // The rows cross both ways of logging in with 1 and 4 probes at a time. The test stores two
    // servers, so a limit of 4 lets both be probed at once, while 1 makes them take turns.
    void cyclesAndRaidReReadLogInOnce_data()
    {
        QTest::addColumn<bool>("byKey");  // the agent's key; else the stored password
        QTest::addColumn<int>("concurrent");
        QTest::newRow("by password, one at a time") << false << 1;
        QTest::newRow("by password, side by side") << false << 4;
        QTest::newRow("by the agent's key, one at a time") << true << 1;
        QTest::newRow("by the agent's key, side by side") << true << 4;
    }

    void cyclesAndRaidReReadLogInOnce()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty())
            QSKIP("the OpenSSH client ssh (openssh-client) is not on PATH");
        QFETCH(bool, byKey);
        QFETCH(int, concurrent);
        testsupport::MonitorRig rig;
        const testsupport::SshKey key;
        QVERIFY2(key.isValid(), qPrintable(key.errorString()));
        SshServerSetup setup;
        // The key rows store no password for the servers, so a login there has to come from the
        // agent's key.
        if (byKey) {
            setup.rootLogin = testsupport::RootLogin::KeyOnly;
            setup.authorizedKey = key.publicKey();
        }
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{setup, setup}), qPrintable(rig.ssh.errorString()));
        testsupport::OpenSshHome home(rig.ssh);
        QVERIFY2(home.isValid(), qPrintable(home.errorString()));
        QVERIFY(home.knowAllServers());
        // Declared outside the if so that the agent lives through all the cycles and the re-read;
        // in the password rows it stays null.
        std::unique_ptr<testsupport::SshAgent> agent;
        if (byKey) {
            agent = std::make_unique<testsupport::SshAgent>(QList<const testsupport::SshKey*>{&key});
            QVERIFY2(agent->isRunning(), qPrintable(agent->errorString()));
        }
        // A reference into the rig's own settings, so what is assigned here is in place before
        // rig.open().
        remote::ProgramSettings& programs = rig.store.settings.programs;
        programs.sshClient = remote::SshClient::OpenSsh;
        programs.askpassProgram = QStringLiteral(QUORRIN_ASKPASS_PROGRAM);
        rig.store.settings.concurrentProbes = concurrent;
        // Both servers share the loopback address and differ by port. Server index 0 becomes grid
        // row 1 and index 1 row 2, because row 0 holds the headers.
        for (int index : {0, 1}) {
            rig.store.addServer(QStringLiteral("web%1").arg(index), QStringLiteral("127.0.0.1"),
                                rig.ssh.server(index).portText(), byKey ? QString() : setup.password, kMdstat);
        }
        // The fixture's own first login (PuTTY's host-key cache) counts for neither.
        const auto logins = [&](int index) { return byKey ? rig.ssh.keyLogins(index) : rig.ssh.logins(index); };
        // The final check is a difference from this count: a server standing at 1 here must stand
        // at 2 after three cycles.
        const QList<int> before{logins(0), logins(1)};

        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        // Two more cycles and a RAID re-read: no new login.
        for (int cycle = 0; cycle < 2; ++cycle) {
            rig.window->refreshButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        }
        // Drops whatever the cycles may have shown, so that entry 0 below can only be the box of
        // the re-read.
        rig.boxes.shown.clear();
        // Row 2 is server 1. The box is counted without waiting, so the re-read must have shown it
        // by the time doubleClick returns.
        rig.doubleClick(2, Column::Raid);
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].text, kMdstat);
        for (int row : {1, 2}) {
            QCOMPARE(rig.grid().textMatrix(row, Column::Status), QStringLiteral("Online"));
            QCOMPARE(rig.grid().textMatrix(row, Column::Raid), QStringLiteral("Clean"));
            // Exactly one more: the first cycle logged in, and the two later cycles, with the
            // re-read on row 2, added nothing.
            QCOMPARE(logins(row - 1), before.at(row - 1) + 1);
        }
        // The window goes first, so that it cannot start another probe while the kept connections
        // are being ended.
        rig.window.reset();
        home.endKeptConnections();
    }

    // A password changed in Edit Server ends the connection kept for the old login: the next
    // cycle logs in with the new one, and a wrong one shows at once.
    void wrongPasswordFromTheEditorShowsAtTheNextCycle()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty())
            QSKIP("the OpenSSH client ssh (openssh-client) is not on PATH");
        testsupport::MonitorRig rig;
        const SshServerSetup setup;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{setup}), qPrintable(rig.ssh.errorString()));
        testsupport::OpenSshHome home(rig.ssh);
        QVERIFY2(home.isValid(), qPrintable(home.errorString()));
        QVERIFY(home.knowAllServers());
        remote::ProgramSettings& programs = rig.store.settings.programs;
        programs.sshClient = remote::SshClient::OpenSsh;
        programs.askpassProgram = QStringLiteral(QUORRIN_ASKPASS_PROGRAM);
        rig.add(QStringLiteral("web0"), 0, kMdstat);
        // Built by hand because the test has to watch its session. Moving the unique_ptr leaves
        // the starter where it is, so the reference stays good for as long as rig.starter holds
        // it.
        auto starter = std::make_unique<testsupport::RealProbeStarter>(programs);
        remote::Session& session = starter->session();
        rig.starter = std::move(starter);

        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));

        maintenance::AddServer editor(rig.store.settings, rig.store.storeFile(), {});
        // The handler gets the record as it was before the edit, because the kept connection
        // belongs to that old login. If it were not ended, the next cycle could run over it and
        // still show Online despite the wrong password.
        editor.setLoginChanged([&](const store::ServerRecord& before) { rig.window->forgetLogin(before); });
        QCOMPARE(editor.prepareForEdit(QStringLiteral("web0")), maintenance::AddServer::Prepared::Ready);
        editor.passwordBox()->setText(QStringLiteral("not the password"));
        editor.AddBut_Click();
        QVERIFY(editor.stored());
        // The connection ends in the background. Refreshing before that is over could let the
        // probe use the old login.
        QTRY_VERIFY_WITH_TIMEOUT(!session.endingConnections(), kCycleTimeoutMs);

        rig.window->refreshButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), kCycleTimeoutMs);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        // The cell's text says only that the server is offline; the reason is in its accessible
        // description.
        QVERIFY2(rig.grid().cellAccessibleDescription(1, Column::Status).contains(QLatin1String("access denied")),
                 qPrintable(rig.grid().cellAccessibleDescription(1, Column::Status)));
        // The editor's verification window said so first, in the same words.
        std::unique_ptr<maintenance::VerificationWindow> verification;
        // The test has no pointer to the verification window, so it is looked up by type among the
        // top-level widgets. The unique_ptr takes it over, to be destroyed below ahead of the
        // monitor window.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<maintenance::VerificationWindow*>(widget))
                verification.reset(window);
        }
        QVERIFY(verification);
        // The verification runs at its own pace, apart from the cycle, so its result has to be
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(verification->resultLabel()->text(),
                                  QStringLiteral("Not verified: access denied (wrong password?)"), kCycleTimeoutMs);
        QVERIFY(rig.grid()
                    .cellAccessibleDescription(1, Column::Status)
                    .contains(QLatin1String("access denied (wrong password?)")));
        verification.reset();
        rig.window.reset();
        home.endKeptConnections();
    }
};

QTEST_MAIN(TestOpenSshMonitor)
#include "tst_opensshmonitor.moc"
