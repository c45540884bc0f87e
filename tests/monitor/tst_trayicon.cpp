// The tray icon as a desktop's panel sees it: a StatusNotifierItem on a private session bus,
// registered with a StatusNotifierWatcher that the test plays, read and driven over D-Bus while
// the monitor checks real SSH servers.
//
// Why an X server: Qt shows a QSystemTrayIcon through its platform theme. The generic Unix
// theme, which the xcb platform uses, makes a D-Bus StatusNotifierItem when a watcher on the
// session bus says that a host is registered (and asks only once per process). The offscreen
// platform has a theme of its own that makes no tray icon at all, and its
// QSystemTrayIcon::isSystemTrayAvailable() is false whatever the bus holds. So this program
// starts an Xvfb of its own and runs on xcb; the window itself needs no window manager.

#include "XSession.h"
#include "monitor/HistoryWindow.h"
#include "monitor/MainWindow.h"
#include "monitor/TrayIcon.h"
#include "support/MonitorRig.h"
#include "support/SessionBus.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDialog>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace quorrin;
using monitor::Column;

namespace {

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
constexpr int kCallMs = 10000;

// org.kde.StatusNotifierWatcher as a panel provides it: it keeps the items that register and
// says that a host shows them. It runs on a thread of its own, because Qt asks it with blocking
// calls from the thread that makes the tray icon.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    void forget()
    {
        QMutexLocker lock(&m_mutex);
        m_items.clear();
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service)
    {
        QMutexLocker lock(&m_mutex);
        m_items << service;
    }
    void RegisterStatusNotifierHost(const QString&) { }

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

struct MenuEntry {
    int id = 0;
    QString label;
    bool enabled = true;
};

// The entries of a dbusmenu layout (ia{sv}av), depth first, separators left out.
void readLayout(const QDBusArgument& layout, QList<MenuEntry>& entries)
{
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    if (id != 0 && properties.value(QStringLiteral("type")).toString() != QLatin1String("separator"))
        entries.append({id, properties.value(QStringLiteral("label")).toString(),
                        properties.value(QStringLiteral("enabled"), true).toBool()});
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        readLayout(qvariant_cast<QDBusArgument>(child.variant()), entries);
    }
    layout.endArray();
    layout.endStructure();
}

}  // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT

public:
    TestTrayIcon(QString missing, QString busAddress)
        : m_missing(std::move(missing)), m_busAddress(std::move(busAddress))
    { }

private slots:
    void initTestCase()
    {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(m_missing));
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        m_watcherThread.start();
        m_watcher.moveToThread(&m_watcherThread);
        bool registered = false;
        QMetaObject::invokeMethod(
            &m_watcher,
            [this, &registered] {
                QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("tray-test-watcher"));
                registered = bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &m_watcher,
                                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
                    && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(registered);
        m_panel = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_busAddress, QStringLiteral("tray-test-panel")));
        QVERIFY(m_panel->isConnected());
    }

    void cleanupTestCase()
    {
        if (m_watcherThread.isRunning()) {
            QMetaObject::invokeMethod(
                &m_watcher, [] { QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-watcher")); },
                Qt::BlockingQueuedConnection);
            m_watcherThread.quit();
            m_watcherThread.wait();
        }
        m_panel.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-panel"));
    }

    void init()
    {
        m_watcher.forget();
        m_ended.clear();
        m_item.clear();
    }

    // The icon name, the pictures and the tooltip as the panel reads them, through a cycle: one server
    // answers and one hangs (checking), the hanging one is skipped (offline), and once it is
    // removed the one left is well.
    void iconAndToolTipFollowTheWorstState()
    {
        testsupport::MonitorRig rig;
        QVERIFY2(rig.ssh.start({testsupport::SshServerSetup(), testsupport::hangsBeforePrinting()}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("alpha"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
        rig.add(QStringLiteral("beta"), 1);
        QVERIFY(open(rig, false));

        QTRY_VERIFY_WITH_TIMEOUT(rig.probing(2)(), 60000);
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("Online"));
        QTRY_COMPARE(iconName(), QStringLiteral("view-refresh"));
        // Its second line is the window's status line: the hanging probe, its time and limit.
        QTRY_VERIFY2(
            QRegularExpression(QStringLiteral("^2 servers: checking\\nchecking 2 of 2: beta, \\d+ s of \\d+ s$"))
                .match(toolTip())
                .hasMatch(),
            qPrintable(toolTip()));
        const QList<QByteArray> checkingPictures = iconPictures();
        QVERIFY(!checkingPictures.isEmpty());

        rig.window->SkipBut_Click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 60000);
        QTRY_COMPARE(iconName(), QStringLiteral("dialog-error"));
        QTRY_VERIFY2(toolTip().startsWith(QStringLiteral("2 servers: beta offline\nlast cycle ended ")),
                     qPrintable(toolTip()));
        const QList<QByteArray> badPictures = iconPictures();
        QCOMPARE(badPictures.size(), checkingPictures.size());
        QVERIFY(badPictures != checkingPictures);

        QVERIFY(rig.store.removeServer(QStringLiteral("beta")));
        rig.window->Activate();
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 60000);
        QCOMPARE(rig.grid().textMatrix(1, Column::Raid), QStringLiteral("Clean"));
        QTRY_COMPARE(iconName(), QStringLiteral("quorrin-monitor"));
        QTRY_VERIFY2(toolTip().startsWith(QStringLiteral("1 server: all well\nlast cycle ended ")),
                     qPrintable(toolTip()));
        const QList<QByteArray> wellPictures = iconPictures();
        QCOMPARE(wellPictures.size(), checkingPictures.size());
        QVERIFY(wellPictures != checkingPictures && wellPictures != badPictures);
        QVERIFY(m_ended.isEmpty());
    }

    // Each entry of the menu, clicked as a panel clicks it: Refresh as the window's Refresh
    // (offered only while no cycle runs), Server Maintenance as the window's button (the running
    // cycle stops first), History, which opens the History window, and Quit as a close.
    void menuEntriesActAsTheWindowsButtons()
    {
        testsupport::MonitorRig rig;
        QVERIFY2(rig.ssh.start({testsupport::SshServerSetup(), testsupport::hangsBeforePrinting()}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("alpha"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
        rig.add(QStringLiteral("beta"), 1);
        int maintenanceOpened = 0;
        bool checkingInMaintenance = true;
        rig.maintenance = [&](QWidget*) {
            ++maintenanceOpened;
            checkingInMaintenance = rig.window->control().Checking();
            rig.store.removeServer(QStringLiteral("beta"));  // removed in the maintenance window
        };
        QVERIFY(open(rig, false));
        QTRY_VERIFY_WITH_TIMEOUT(rig.probing(2)(), 60000);

        QList<MenuEntry> entries = menu();
        QStringList labels;
        for (const MenuEntry& entry : entries)
            labels << entry.label;
        QCOMPARE(labels,
                 (QStringList{QStringLiteral("_Refresh"), QStringLiteral("_Server Maintenance"),
                              QStringLiteral("_History"), QStringLiteral("Se_ttings..."), QStringLiteral("_Quit")}));
        QVERIFY(!entries[0].enabled);  // a cycle runs
        QVERIFY(entries[1].enabled);

        // Server Maintenance while beta's probe hangs: the cycle stops, the window opens, and
        // after it the rows are rebuilt and checked.
        QVERIFY(click(entries[1].id));
        QTRY_COMPARE(maintenanceOpened, 1);
        QVERIFY(!checkingInMaintenance);
        QTRY_COMPARE(rig.grid().rows(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 60000);
        QTRY_VERIFY(menu()[0].enabled);

        // Refresh when no cycle runs starts one.
        QSignalSpy checking(&rig.window->control(), &monitor::CycleControl::checkingChanged);
        QVERIFY(click(entries[0].id));
        QTRY_VERIFY(!checking.isEmpty());
        QCOMPARE(checking.first().first().toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 60000);

        QSignalSpy history(rig.window->tray(), &monitor::TrayIcon::historyRequested);
        QVERIFY(click(entries[2].id));
        QTRY_COMPARE(history.count(), 1);
        // It opens the History window, as the grid's context menu does.
        QTRY_VERIFY(rig.window->findChild<monitor::HistoryWindow*>() != nullptr
                    && rig.window->findChild<monitor::HistoryWindow*>()->isVisible());

        QVERIFY(click(entries[4].id));
        QTRY_COMPARE(m_ended, QList<int>{0});
        QVERIFY(!rig.window->isVisible());
        QCOMPARE(maintenanceOpened, 1);
    }

    // While a modal window of the monitor is open, its buttons cannot be clicked, and neither
    // can the tray's entries for them, which are greyed out: no second maintenance window opens
    // over the first, and no check runs on a store that is being edited. History still opens.
    void menuWaitsForAModalWindow()
    {
        testsupport::MonitorRig rig;
        QVERIFY2(rig.ssh.start() >= 0, qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("alpha"), 0, QString::fromLatin1(testsupport::kDefaultMdstat));
        int opened = 0;
        bool clicked = false;
        bool checkedInside = true;
        bool greyedOut = false;
        bool historyInside = false;
        QList<MenuEntry> entries;
        rig.maintenance = [&](QWidget* parent) {
            if (++opened > 1)
                return;  // one over the other: counted, and nothing more
            QDialog dialog(parent);
            dialog.setModal(true);
            QTimer::singleShot(0, &dialog, [&] {
                QSignalSpy checking(&rig.window->control(), &monitor::CycleControl::checkingChanged);
                // The menu still opens: the window's buttons greyed out, History and Quit offered.
                const QList<MenuEntry> waiting = menu();
                greyedOut = waiting.size() == 5 && !waiting[0].enabled && !waiting[1].enabled && waiting[2].enabled
                    && waiting[4].enabled;
                clicked = click(entries[1].id) && click(entries[0].id) && click(entries[2].id);
                QTest::qWait(200);  // the entries act once their calls have returned
                checkedInside = !checking.isEmpty();
                const auto* history = rig.window->findChild<monitor::HistoryWindow*>();
                historyInside = history != nullptr && history->isVisible();
                dialog.accept();
            });
            dialog.exec();
        };
        QVERIFY(open(rig, false));
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle() && rig.grid().textMatrix(1, Column::Status) == QLatin1String("Online"),
                                 60000);
        entries = menu();
        QVERIFY(entries[0].enabled);

        QVERIFY(click(entries[1].id));
        QTRY_VERIFY(clicked);
        QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 60000);
        QCOMPARE(opened, 1);
        QVERIFY(!checkedInside);
        QVERIFY(greyedOut);
        QVERIFY(historyInside);
        QTRY_VERIFY(menu()[1].enabled);  // and back once the modal window has closed
    }

    // CloseToTray 1: a close hides the window while its cycle goes on and the program with it;
    // a click on the icon shows the window again; Quit is a close that ends the program, refused
    // while a probe runs like any close, so the program ends before the next server's probe.
    void closeHidesToTheTrayAndQuitEnds()
    {
        testsupport::MonitorRig rig;
        QVERIFY2(rig.ssh.start({testsupport::hangsBeforePrinting(), testsupport::SshServerSetup()}),
                 qPrintable(rig.ssh.errorString()));
        rig.add(QStringLiteral("beta"), 0);
        rig.add(QStringLiteral("alpha"), 1, QString::fromLatin1(testsupport::kDefaultMdstat));
        QVERIFY(open(rig, true));
        QTRY_VERIFY_WITH_TIMEOUT(rig.probing(1)(), 60000);

        bool closed = true;
        QCOMPARE(runEventLoop([&] { closed = rig.window->close(); }), kStillRunning);
        QVERIFY(!closed);
        QVERIFY(!rig.window->isVisible());
        QVERIFY(rig.probing(1)());
        QVERIFY(m_ended.isEmpty());
        // A message box of the hidden window, answered, is no last window either.
        QCOMPARE(runEventLoop([&] {
                     auto* box = new QMessageBox(QMessageBox::Critical, monitor::Main::kCaption,
                                                 QStringLiteral("The check of the servers stopped."), QMessageBox::Ok,
                                                 rig.window.get());
                     box->setAttribute(Qt::WA_DeleteOnClose);
                     box->show();
                     QTimer::singleShot(200, box, &QWidget::close);
                 }),
                 kStillRunning);
        QVERIFY(!rig.window->isVisible());

        QVERIFY(callItem(QStringLiteral("Activate"), {0, 0}));
        QTRY_VERIFY(rig.window->isVisible());
        QVERIFY(rig.probing(1)());

        QVERIFY(!rig.window->close());
        QVERIFY(!rig.window->isVisible());
        QVERIFY(click(menu()[4].id));
        QTRY_COMPARE_WITH_TIMEOUT(m_ended, QList<int>{0}, 60000);
        QVERIFY(rig.window->control().QuitRequested());
        QCOMPARE(rig.grid().textMatrix(1, Column::Status), QStringLiteral("!!!Offline!!!"));
        QVERIFY(rig.grid().cellToolTip(1, Column::Status).contains(QStringLiteral("ended by Skip")));
        QCOMPARE(rig.ssh.logins(1), 0);  // alpha's probe never started
        QVERIFY(!rig.window->control().Checking());
    }

    // CloseToTray 0 (the default): with the tray icon shown, a close ends the program as it
    // always did, through Qt's end at the last window closed; TrayIcon 0 shows no icon, and
    // CloseToTray alone then cannot hide the window.
    void closeEndsTheProgram_data()
    {
        QTest::addColumn<bool>("trayIcon");
        QTest::addColumn<bool>("closeToTray");
        QTest::newRow("tray icon, CloseToTray 0") << true << false;
        QTest::newRow("no tray icon, CloseToTray 1") << false << true;
    }
    void closeEndsTheProgram()
    {
        QFETCH(bool, trayIcon);
        QFETCH(bool, closeToTray);
        testsupport::MonitorRig rig;
        rig.store.settings.trayIcon = trayIcon;
        QVERIFY(open(rig, closeToTray, trayIcon));
        QCOMPARE(rig.window->tray() != nullptr, trayIcon);
        QTRY_COMPARE(rig.grid().rows(), 1);
        bool closed = false;
        QCOMPARE(runEventLoop([&] { closed = rig.window->close(); }), 0);
        QVERIFY(closed);
        QVERIFY(!rig.window->isVisible());
        QVERIFY(m_ended.isEmpty());
        if (!trayIcon)
            QVERIFY(m_watcher.items().isEmpty());
    }

private:
    // Runs the application's own event loop, as the program does, after doing what act does:
    // its status when Qt ends it, kStillRunning when it still runs after two seconds.
    static constexpr int kStillRunning = 99;
    static int runEventLoop(const std::function<void()>& act)
    {
        QTimer start;
        start.setSingleShot(true);
        QObject::connect(&start, &QTimer::timeout, act);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
        start.start(0);
        limit.start(2000);
        return QApplication::exec();
    }

    // Opens the rig's window with the test's program end; with an icon, waits until the icon has
    // registered with the watcher.
    bool open(testsupport::MonitorRig& rig, bool closeToTray, bool expectIcon = true)
    {
        rig.store.settings.alerts.desktopNotifications = false;  // no notification service on this bus
        rig.store.settings.closeToTray = closeToTray;
        monitor::Main::Options options;
        options.openMaintenance = [&rig](QWidget* parent) { rig.maintenance(parent); };
        options.endProgram = [this](int status) { m_ended << status; };
        if (!rig.starter)
            rig.starter = std::make_unique<testsupport::RealProbeStarter>(rig.store.settings.programs);
        rig.window = std::make_unique<monitor::Main>(rig.store.settings, *rig.starter, options);
        rig.window->show();
        if (!expectIcon)
            return true;
        if (!QTest::qWaitFor([this] { return !m_watcher.items().isEmpty(); }, kCallMs))
            return false;
        m_item = m_watcher.items().constLast();
        return true;
    }

    // A call from the panel, answered while the test serves the monitor's events.
    QDBusMessage call(const QDBusMessage& message)
    {
        QDBusPendingCall pending = m_panel->asyncCall(message, kCallMs);
        if (!QTest::qWaitFor([&pending] { return pending.isFinished(); }, kCallMs + 1000))
            return QDBusMessage::createError(QStringLiteral("org.quorrin.Test.NoAnswer"), QStringLiteral("no answer"));
        return pending.reply();
    }

    QDBusMessage itemMessage(const QString& path, const QString& interface, const QString& method)
    {
        return QDBusMessage::createMethodCall(m_item, path, interface, method);
    }

    QVariant itemProperty(const QString& name)
    {
        QDBusMessage message = itemMessage(QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << kItemInterface << name;
        const QDBusMessage reply = call(message);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    }

    QString iconName() { return itemProperty(QStringLiteral("IconName")).toString(); }

    // The title of the ToolTip property (sa(iiay)ss): icon name, pictures, title, text.
    QString toolTip()
    {
        const QVariant value = itemProperty(QStringLiteral("ToolTip"));
        if (!value.canConvert<QDBusArgument>())
            return QStringLiteral("<no tooltip>");
        const auto tip = qvariant_cast<QDBusArgument>(value);
        QString icon;
        QString title;
        QString text;
        tip.beginStructure();
        tip >> icon;
        tip.beginArray();
        while (!tip.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray pixels;
            tip.beginStructure();
            tip >> width >> height >> pixels;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> text;
        tip.endStructure();
        return title;
    }

    // The pictures of the IconPixmap property (a(iiay)), for a panel without the named icon:
    // their sizes and ARGB bytes.
    QList<QByteArray> iconPictures()
    {
        QList<QByteArray> pictures;
        const QVariant value = itemProperty(QStringLiteral("IconPixmap"));
        if (!value.canConvert<QDBusArgument>())
            return pictures;
        const auto images = qvariant_cast<QDBusArgument>(value);
        images.beginArray();
        while (!images.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray pixels;
            images.beginStructure();
            images >> width >> height >> pixels;
            images.endStructure();
            if (pixels.size() == qsizetype(width) * height * 4 && width > 0)
                pictures << QByteArray::number(width) + 'x' + QByteArray::number(height) + ':' + pixels;
        }
        images.endArray();
        return pictures;
    }

    bool callItem(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = itemMessage(QStringLiteral("/StatusNotifierItem"), kItemInterface, method);
        message.setArguments(arguments);
        return call(message).type() == QDBusMessage::ReplyMessage;
    }

    QString menuPath() { return qvariant_cast<QDBusObjectPath>(itemProperty(QStringLiteral("Menu"))).path(); }

    QList<MenuEntry> menu()
    {
        QDBusMessage message = itemMessage(menuPath(), kMenuInterface, QStringLiteral("GetLayout"));
        message << 0 << -1 << QStringList();
        const QDBusMessage reply = call(message);
        QList<MenuEntry> entries;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            readLayout(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), entries);
        if (entries.size() != 5)
            entries.resize(5);  // the comparison of the labels tells what is wrong
        return entries;
    }

    bool click(int id)
    {
        QDBusMessage message = itemMessage(menuPath(), kMenuInterface, QStringLiteral("Event"));
        message << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << uint(0);
        return call(message).type() == QDBusMessage::ReplyMessage;
    }

    QString m_missing;
    QString m_busAddress;
    QThread m_watcherThread;
    Watcher m_watcher;
    std::unique_ptr<QDBusConnection> m_panel;
    QString m_item;  // the item's service on the bus, as it registered
    QList<int> m_ended;
};

int main(int argc, char** argv)
{
    // The X server and the bus are in place before the application connects to either.
    QString missing;
    for (const char* program : {"Xvfb", "dbus-daemon"}) {
        if (missing.isEmpty() && QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            missing = QStringLiteral(
                          "the tray test needs '%1' (scripts/install-deps installs it), which is not on PATH")
                          .arg(QLatin1String(program));
    }
    e2e::XSession display;
    testsupport::PrivateSessionBus bus;
    if (missing.isEmpty() && !display.start())
        missing = display.errorString();
    if (missing.isEmpty() && !bus.start())
        missing = bus.errorString();
    if (missing.isEmpty()) {
        qputenv("DISPLAY", display.display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication application(argc, argv);
    TestTrayIcon test(missing, bus.address());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trayicon.moc"
