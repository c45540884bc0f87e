// The row menu's Accept host key... in the monitor window with real servers and plink: it acts
// only on a server whose last probe failed on its host key, opens the host-key dialog, and once
// the key is accepted there the next check of the server answers.

#include "maintenance/HostKeyDialog.h"
#include "monitor/RowMenu.h"
#include "support/MonitorRig.h"
#include "support/StandInPrograms.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>

using namespace quorrin;
using namespace quorrin::testsupport;

class HostKeyMenuTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        becomeSubreaper();
    }

    void acceptedFromTheRowMenuTheServerAnswers()
    {
        MonitorRig rig;
        QVERIFY2(rig.ssh.start(QList<SshServerSetup>{SshServerSetup(), SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        forgetKey(rig.ssh, 0);
        rig.add(QStringLiteral("newkey"), 0);
        rig.add(QStringLiteral("known"), 1);
        rig.addUnreachable(QStringLiteral("refused"), SshServers::refusedPort());
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.grid().textMatrix(2, monitor::Column::Status) == "Online", 60000);
        QCOMPARE(rig.grid().textMatrix(1, monitor::Column::Status), QStringLiteral("!!!Offline!!!"));
        QCOMPARE(rig.grid().textMatrix(3, monitor::Column::Status), QStringLiteral("!!!Offline!!!"));

        QAction* accept = nullptr;
        for (QAction* action : rig.window->rowMenu()->actions()) {
            if (action->text() == QLatin1String("&Accept host key..."))
                accept = action;
        }
        QVERIFY(accept);
        QCOMPARE(accept->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
        const auto dialog = [&rig] { return rig.window->findChild<maintenance::HostKeyDialog*>(); };

        // A server that answered, or is offline for another reason, has no host key to accept.
        QTableView* table = rig.grid().table();
        for (int row : {1, 2}) {
            table->setCurrentIndex(table->model()->index(row, monitor::Column::Status));
            accept->trigger();
            QVERIFY(!dialog());
        }

        table->setCurrentIndex(table->model()->index(0, monitor::Column::Status));
        accept->trigger();
        QVERIFY(dialog());
        QVERIFY(dialog()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(dialog()->acceptButton()->isEnabled(), 30000);
        QTest::mouseClick(dialog()->acceptButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog()->busy(), 30000);
        dialog()->close();

        rig.window->refreshButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.grid().textMatrix(1, monitor::Column::Status) == "Online", 60000);

        // Asked for while a modal window is open (the editor's verification), the dialog opens
        // over that window, which would otherwise block it; the key is known by now.
        QDialog modal(rig.window.get());
        modal.setModal(true);
        modal.show();
        rig.window->acceptHostKeyOf(QStringLiteral("newkey"));
        auto* over = modal.findChild<maintenance::HostKeyDialog*>();
        QVERIFY(over);
        QTRY_VERIFY_WITH_TIMEOUT(!over->busy(), 30000);
        QVERIFY2(over->textLabel()->text().contains(QLatin1String("already accepts")),
                 qPrintable(over->textLabel()->text()));
        QVERIFY(!over->acceptButton()->isEnabled());
    }

private:
    // PuTTY's cache without the server's key.
    static void forgetKey(const SshServers& servers, int index)
    {
        QFile file(servers.homePath() + QStringLiteral("/.putty/sshhostkeys"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray name = QStringLiteral("@%1:").arg(servers.server(index).portText()).toUtf8();
        QByteArray kept;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty() && !line.contains(name))
                kept += line + '\n';
        }
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(kept);
    }
};

QTEST_MAIN(HostKeyMenuTest)
#include "tst_hostkeymenu.moc"
