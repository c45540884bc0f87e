// The Settings window opened from the monitor: from the menu bar and from Server Maintenance, what
// it saves reaches the settings that the cycle reads and the alerts' channels at once.

#include "maintenance/ServerMain.h"
#include "maintenance/SettingsWindow.h"
#include "monitor/MainWindow.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TestStore.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <sys/stat.h>

using namespace quorrin;
using settings::Key;

namespace {

// Runs step on the modal window of type T once it is open.
template<typename T> void whenOpen(std::function<void(T&)> step)
{
    // Must be called before the action that opens the window, since that call does not return
    // until the modal window closes. The timer fires inside the modal window's own event loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before step runs, because step may open another modal window whose event
            // loop would fire this timer again. Deletion is deferred because the timer is still
            // emitting its signal.
            poll->stop();
            poll->deleteLater();
            step(*window);
        }
    });
    poll->start();
}

// Sets one value that the cycle reads and one that creates an alert channel. Both tests count on
// Save closing the window, as the call that opened it returns only then.
void typeAndSave(maintenance::SettingsWindow& window)
{
    qobject_cast<QLineEdit*>(window.field(Key::AlertCommand))->setText(QStringLiteral("/bin/true"));
    qobject_cast<QLineEdit*>(window.field(Key::ProbeTimeLimit))->setText(QStringLiteral("33"));
    window.saveButton()->click();
}

}  // namespace

class TestSettingsEntry : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_store = std::make_unique<testsupport::TestStore>();
        QVERIFY(m_store->isValid());
        const QString path = m_store->path() + QStringLiteral("/RemoteServerMonitor.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Closed before it is read back, so that the buffered text has reached the disk.
        file.write(testsupport::settingsIni(m_store->settings.cipher, "DesktopNotifications=0\n"));
        file.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        // Loading takes no path, so the file has to be named first. The store's settings are then
        // replaced by the loaded ones, and memory and file agree when a test begins.
        app::useSettingsFile(path);
        m_store->settings = app::loadExistingSettings();
    }

    void cleanup()
    {
        // The chosen file outlives a single test, so it is reset before the store goes.
        app::useSettingsFile(QString());
        m_store.reset();
    }

    void fromTheMenuBar()
    {
        monitor::Main::Options options;
        options.openMaintenance = [](QWidget*) {};
        options.endProgram = [](int) {};
        testsupport::RealProbeStarter starter(m_store->settings.programs);
        monitor::Main window(m_store->settings, starter, options);
        window.show();
        QVERIFY(window.settingsAction() != nullptr);
        // No command exists yet, so the one found after saving comes from the save.
        QVERIFY(window.alerts().command() == nullptr);
        whenOpen<maintenance::SettingsWindow>(typeAndSave);
        window.settingsAction()->trigger();
        // The program's settings, which the cycle holds, and the alert command at once.
        QCOMPARE(m_store->settings.probeTimeLimit, 33);
        QCOMPARE(m_store->settings.alerts.alertCommand, QStringLiteral("/bin/true"));
        QVERIFY(window.alerts().command() != nullptr);
        QCOMPARE(m_store->settings.cipher.cipherKey, app::loadExistingSettings().cipher.cipherKey);
    }

    void fromServerMaintenance()
    {
        testsupport::RecordingMessageBoxes boxes;
        monitor::Main::Options options;
        // openMaintenance stays unset, so the menu button opens the real ServerMain.
        options.endProgram = [](int) {};
        testsupport::RealProbeStarter starter(m_store->settings.programs);
        monitor::Main window(m_store->settings, starter, options);
        window.show();
        whenOpen<maintenance::ServerMain>([](maintenance::ServerMain& maintenance) {
            QVERIFY(maintenance.settingsButton() != nullptr && maintenance.settingsButton()->isVisible());
            // Armed inside the outer step, before the click below blocks in the Settings window.
            whenOpen<maintenance::SettingsWindow>([&maintenance](maintenance::SettingsWindow& settings) {
                typeAndSave(settings);
                // Put off to a later turn of the event loop, so that this step can return before
                // Server Maintenance is closed.
                QTimer::singleShot(0, &maintenance, [&maintenance] { maintenance.doneButton()->click(); });
            });
            maintenance.settingsButton()->click();
        });
        // Returns once both windows are closed, so the checks need no waiting.
        window.menuButton()->click();
        QCOMPARE(m_store->settings.probeTimeLimit, 33);
        QVERIFY(window.alerts().command() != nullptr);
    }

private:
    std::unique_ptr<testsupport::TestStore> m_store;
};

QTEST_MAIN(TestSettingsEntry)
#include "tst_settingsentry.moc"
