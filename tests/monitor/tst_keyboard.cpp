// The windows by keyboard alone: where Tab, Shift+Tab, the arrows and the access keys put the
// focus, that no access key is taken twice in a window, that Enter presses the focused button,
// and the grid row's menu opened and used without a pointer. Last, the fields of the editor and
// the maintenance window as a screen reader finds them through Qt's accessibility interface.

#include "maintenance/AddServer.h"
#include "maintenance/HostKeyDialog.h"
#include "maintenance/ServerMain.h"
#include "maintenance/ServerVerification.h"
#include "maintenance/SortedListBox.h"
#include "maintenance/VerificationWindow.h"
#include "monitor/GridActions.h"
#include "monitor/HistoryWindow.h"
#include "monitor/MainWindow.h"
#include "monitor/RowMenu.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace quorrin;
using monitor::Column;

namespace {

// A control as the focus table names it: a button by its caption, anything else by its object
// name.
QString controlName(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("<none>");
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return QString(button->text()).remove(QLatin1Char('&'));
    return widget->objectName();
}

// One key press as the table writes it: "Tab", "Shift+Tab", "Right", "Alt+H".
void press(const QString& key)
{
    const QKeySequence sequence(key);
    const QKeyCombination combination = sequence[0];
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, qPrintable(key));
    QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
}

// Presses each key in turn: after each, the control named at the same place has the focus.
void verifyFocusAfterEach(const QStringList& keys, const QStringList& focused)
{
    for (qsizetype i = 0; i < keys.size(); ++i) {
        press(keys[i]);
        QCOMPARE(controlName(QApplication::focusWidget()), focused[i]);
    }
}

// The access keys of a window's controls, each with the captions that take it.
QMultiMap<QChar, QString> accessKeys(const QWidget* window)
{
    QMultiMap<QChar, QString> keys;
    const auto add = [&](const QString& caption) {
        for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != u'&')
                continue;
            if (caption[i + 1] != u'&')
                keys.insert(caption[i + 1].toLower(), caption);
            ++i;
        }
    };
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->window() != window)
            continue;
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            add(button->text());
        else if (const auto* label = qobject_cast<const QLabel*>(widget))
            add(label->text());
        else if (const auto* frame = qobject_cast<const QGroupBox*>(widget))
            add(frame->title());
    }
    return keys;
}

QStringList clashes(const QMultiMap<QChar, QString>& keys)
{
    QStringList found;
    for (const QChar key : keys.uniqueKeys()) {
        if (keys.count(key) > 1)
            found << QStringLiteral("%1: %2").arg(key).arg(QStringList(keys.values(key)).join(QLatin1String(", ")));
    }
    return found;
}

bool activate(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

struct MonitorUnderTest {
    testsupport::TestStore store;
    testsupport::RecordingMessageBoxes boxes;
    QTemporaryDir bin;
    QStringList maintenanceOpenedAt;                         // the server selected at each opening; empty: none
    std::unique_ptr<testsupport::RealProbeStarter> starter;  // outlives the window
    std::unique_ptr<monitor::Main> window;

    // Two servers whose probes do not answer (a client that says nothing).
    MonitorUnderTest()
    {
        store.settings.programs.plinkProgram = testsupport::silentClient();
        store.settings.programs.puttyProgram = testsupport::argumentRecorder(bin.path(), QStringLiteral("putty"));
        store.addServer(QStringLiteral("alpha"), QStringLiteral("127.0.0.1"), QStringLiteral("22"),
                        QStringLiteral("pw"));
        store.addServer(QStringLiteral("bravo"), QStringLiteral("127.0.0.1"), QStringLiteral("22"),
                        QStringLiteral("pw"));
    }

    bool open()
    {
        monitor::Main::Options options;
        options.openMaintenanceAt = [this](QWidget*, const QString& domain) { maintenanceOpenedAt << domain; };
        options.endProgram = [](int) {};
        starter = std::make_unique<testsupport::RealProbeStarter>(store.settings.programs);
        window = std::make_unique<monitor::Main>(store.settings, *starter, options);
        if (!activate(window.get()))
            return false;
        return QTest::qWaitFor([this] { return idle() && window->grid().rows() == 3; }, 20000);
    }
    bool idle() const { return !window->control().Checking() && window->refreshButton()->isEnabled(); }
    QTableView* table() const { return window->grid().table(); }
    void focusCell(int row, int column)
    {
        // As a user does after a menu or another window: back to the monitor window.
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        table()->setFocus(Qt::OtherFocusReason);
        table()->setCurrentIndex(table()->model()->index(row - 1, column));
    }
};

// Runs the answer on the row menu once it is shown, while the menu's own loop runs.
void answerMenu(monitor::RowMenu* rowMenu, const std::function<void(QMenu*)>& answer)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(rowMenu, &monitor::RowMenu::aboutToShow, rowMenu, [connection, answer](QMenu* menu) {
        QObject::disconnect(*connection);
        QTimer::singleShot(0, menu, [menu, answer] { answer(menu); });
    });
}

}  // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    // Each key in turn, and the control that has the focus after it.
    void mainWindowFocus_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("focused");
        QTest::newRow("Tab around") << QStringList{"Tab", "Tab", "Tab", "Tab"}
                                    << QStringList{"Refresh", "Server Maintenance", "ServersGrid", "Refresh"};
        QTest::newRow("Shift+Tab back") << QStringList{"Shift+Tab", "Shift+Tab", "Shift+Tab"}
                                        << QStringList{"Server Maintenance", "Refresh", "ServersGrid"};
        QTest::newRow("arrows stay in the grid, Tab leaves it")
            << QStringList{"Right", "Down", "Left", "Tab"}
            << QStringList{"ServersGrid", "ServersGrid", "ServersGrid", "Refresh"};
    }
    void mainWindowFocus()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, focused);
        MonitorUnderTest monitor;
        QVERIFY(monitor.open());
        monitor.focusCell(1, Column::Server);
        verifyFocusAfterEach(keys, focused);
        // The arrows moved the current cell within the grid: one right, one down, one left.
        if (keys.contains(QStringLiteral("Down"))) {
            QCOMPARE(monitor.window->grid().currentRow(), 2);
            QCOMPARE(monitor.window->grid().currentColumn(), Column::Server);
        }
    }

    void maintenanceWindowFocus_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("focused");
        // The list selects its first server when the focus reaches it: Edit and Remove are then
        // enabled and take their stops.
        QTest::newRow("Tab around") << QStringList{"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}
                                    << QStringList{"ServersSpeedList", "SelectedInfo", "Add Server",      "Edit Server",
                                                   "Remove Server",    "Done",         "ServersSpeedMask"};
        QTest::newRow("Shift+Tab back") << QStringList{"Shift+Tab", "Shift+Tab"} << QStringList{"Done", "Add Server"};
        // Nothing selected yet: Edit Server is disabled, and its access key does nothing.
        QTest::newRow("access key of a disabled button") << QStringList{"Alt+E"} << QStringList{"ServersSpeedMask"};
    }
    void maintenanceWindowFocus()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, focused);
        testsupport::TestStore store;
        store.addServer(QStringLiteral("alpha"), QStringLiteral("127.0.0.1"), QStringLiteral("22"),
                        QStringLiteral("pw"));
        maintenance::ServerMain window(store.settings, store.storeFile());
        QVERIFY(activate(&window));
        QTRY_COMPARE(window.list()->count(), 1);
        QCOMPARE(controlName(QApplication::focusWidget()), QStringLiteral("ServersSpeedMask"));
        verifyFocusAfterEach(keys, focused);
        if (keys.size() > 2)
            QCOMPARE(window.selected(), QStringLiteral("alpha"));
    }

    // The row menu's Edit server opens the maintenance window with its server selected, the
    // list focused on it: Enter would edit it at once.
    void maintenanceOpensWithTheRowsServerSelected()
    {
        testsupport::TestStore store;
        for (const char* domain : {"alpha", "bravo", "charlie"})
            store.addServer(QLatin1String(domain), QStringLiteral("127.0.0.1"), QStringLiteral("22"),
                            QStringLiteral("pw"));
        maintenance::ServerMain window(store.settings, store.storeFile());
        window.selectAtOpening(QStringLiteral("bravo"));
        QVERIFY(activate(&window));
        QTRY_COMPARE(window.selected(), QStringLiteral("bravo"));
        QCOMPARE(window.list()->currentItem()->text(), QStringLiteral("bravo"));
        QVERIFY(window.list()->currentItem()->isSelected());
        QCOMPARE(QApplication::focusWidget(), window.list());
        QVERIFY(window.editButton()->isEnabled());
        // A later activation (after the editor) keeps what the user selected since.
        press(QStringLiteral("Down"));
        QCOMPARE(window.selected(), QStringLiteral("charlie"));
        window.Activate();
        QCOMPARE(window.selected(), QStringLiteral("charlie"));
    }

    void editorFocus_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("focused");
        QTest::newRow("Tab around") << QStringList{"Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}
                                    << QStringList{"ServerHostBox", "SSHPortBox", "PasswordBox",
                                                   "Add Server",    "Cancel",     "DomainBox"};
        QTest::newRow("Shift+Tab back") << QStringList{"Shift+Tab", "Shift+Tab"} << QStringList{"Cancel", "Add Server"};
        QTest::newRow("the labels' access keys")
            << QStringList{"Alt+H", "Alt+W", "Alt+P", "Alt+D"}
            << QStringList{"ServerHostBox", "PasswordBox", "SSHPortBox", "DomainBox"};
    }
    void editorFocus()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, focused);
        testsupport::TestStore store;
        maintenance::AddServer dialog(store.settings, store.storeFile(), {});
        QVERIFY(activate(&dialog));
        dialog.domainBox()->setText(QStringLiteral("web1"));  // Add Server is enabled
        QCOMPARE(controlName(QApplication::focusWidget()), QStringLiteral("DomainBox"));
        verifyFocusAfterEach(keys, focused);
    }

    // Every window, and the row menu: no access key is taken twice.
    void noAccessKeyTwiceInAWindow()
    {
        MonitorUnderTest monitor;
        QVERIFY(monitor.open());
        QMultiMap<QChar, QString> keys = accessKeys(monitor.window.get());
        QVERIFY(keys.size() >= 3);
        QVERIFY2(clashes(keys).isEmpty(), qPrintable(clashes(keys).join(QLatin1String("; "))));

        QMultiMap<QChar, QString> menuKeys;
        for (const QAction* action : monitor.window->rowMenu()->actions())
            for (qsizetype i = 0; i + 1 < action->text().size(); ++i)
                if (action->text()[i] == u'&')
                    menuKeys.insert(action->text()[i + 1].toLower(), action->text());
        QCOMPARE(menuKeys.size(), monitor.window->rowMenu()->actions().size());
        QVERIFY2(clashes(menuKeys).isEmpty(), qPrintable(clashes(menuKeys).join(QLatin1String("; "))));

        monitor.window->showHistory();
        keys = accessKeys(monitor.window->historyWindow());
        QVERIFY(keys.size() >= 3);
        QVERIFY2(clashes(keys).isEmpty(), qPrintable(clashes(keys).join(QLatin1String("; "))));

        maintenance::ServerMain maintenanceWindow(monitor.store.settings, monitor.store.storeFile());
        maintenanceWindow.show();
        keys = accessKeys(&maintenanceWindow);
        QVERIFY(keys.size() >= 4);
        QVERIFY2(clashes(keys).isEmpty(), qPrintable(clashes(keys).join(QLatin1String("; "))));

        for (const bool edit : {false, true}) {
            maintenance::AddServer editor(monitor.store.settings, monitor.store.storeFile(), {});
            editor.addButton()->setText(edit ? QStringLiteral("&Accept Changes") : QStringLiteral("&Add Server"));
            editor.show();
            keys = accessKeys(&editor);
            QVERIFY(keys.size() >= 6);
            QVERIFY2(clashes(keys).isEmpty(), qPrintable(clashes(keys).join(QLatin1String("; "))));
        }

        // The verification window with both its buttons, as after a host-key reason.
        auto* verification = new maintenance::ServerVerification(QStringLiteral("web1"),
                                                                 monitor.store.settings.programs, 0);
        maintenance::VerificationWindow verificationWindow(verification);
        verificationWindow.acceptHostKeyButton()->show();
        verificationWindow.show();
        keys = accessKeys(&verificationWindow);
        QCOMPARE(keys.size(), 2);
        QVERIFY2(clashes(keys).isEmpty(), qPrintable(clashes(keys).join(QLatin1String("; "))));
    }

    // Enter presses the focused button; so does its access key.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Enter") << QStringLiteral("Return");
        QTest::newRow("access key") << QStringLiteral("Alt+M");
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, key);
        MonitorUnderTest monitor;
        QVERIFY(monitor.open());
        monitor.window->menuButton()->setFocus(Qt::TabFocusReason);
        press(key);
        // An access key clicks its button a moment later, as it is seen pressed.
        QTRY_COMPARE(monitor.maintenanceOpenedAt, QStringList{QString()});
        // After the maintenance window the rows are rebuilt and checked: Enter on Refresh checks.
        QTRY_VERIFY(monitor.idle());
        monitor.window->refreshButton()->setFocus(Qt::TabFocusReason);
        press(QStringLiteral("Return"));
        QVERIFY(monitor.window->control().Checking());
        QTRY_VERIFY(monitor.idle());
    }

    // Enter, the menu key and Shift+F10 open the current row's menu, with a shortcut shown for
    // each entry; Escape closes it and leaves the focus in the grid.
    void keysOpenTheRowMenu_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Enter") << QStringLiteral("Return");
        QTest::newRow("menu key") << QStringLiteral("Menu");
        QTest::newRow("Shift+F10") << QStringLiteral("Shift+F10");
    }
    void keysOpenTheRowMenu()
    {
        QFETCH(QString, key);
        MonitorUnderTest monitor;
        QVERIFY(monitor.open());
        monitor.focusCell(2, Column::Uptime);
        QStringList shown;
        answerMenu(monitor.window->rowMenu(), [&](QMenu* menu) {
            for (const QAction* action : menu->actions())
                shown << QStringLiteral("%1 [%2]%3")
                             .arg(action->text(), action->shortcut().toString(),
                                  action->isEnabled() ? QString() : QStringLiteral(" disabled"));
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        press(key);
        // bravo does not answer: its offline status is a fault that can be acknowledged.
        const QStringList expected{QStringLiteral("&Check now [Ctrl+N]"),
                                   QStringLiteral("Open &terminal [Ctrl+T]"),
                                   QStringLiteral("Re-read &RAID [Ctrl+R] disabled"),
                                   QStringLiteral("&Edit server... [Ctrl+E]"),
                                   QStringLiteral("&Accept host key... [Ctrl+Shift+K] disabled"),
                                   QStringLiteral("Ac&knowledge... [Ctrl+Shift+A]"),
                                   QStringLiteral("&History of bravo... [Ctrl+H]")};
        QCOMPARE(shown, expected);
        // The grid keeps the window's focus (the window itself is active again once the menu has
        // gone, which the offscreen platform leaves to the window manager).
        QCOMPARE(monitor.window->focusWidget(), monitor.table());
        QCOMPARE(monitor.window->grid().currentRow(), 2);
        QVERIFY(monitor.maintenanceOpenedAt.isEmpty());
    }

    // Each entry of the menu by keyboard: chosen in the menu by its access key, and by its
    // shortcut on the grid's current row.
    void rowMenuEntriesWorkByKeyboard_data()
    {
        QTest::addColumn<bool>("inMenu");
        QTest::newRow("access key in the menu") << true;
        QTest::newRow("shortcut on the grid") << false;
    }
    void rowMenuEntriesWorkByKeyboard()
    {
        QFETCH(bool, inMenu);
        MonitorUnderTest monitor;
        QVERIFY(monitor.open());
        const auto use = [&](char accessKey, const QString& shortcut) {
            if (inMenu) {
                answerMenu(monitor.window->rowMenu(), [accessKey](QMenu* menu) {
                    QTest::keyClick(menu, accessKey);
                    // A disabled entry's key leaves the menu open.
                    if (menu->isVisible())
                        QTest::keyClick(menu, Qt::Key_Escape);
                });
                press(QStringLiteral("Shift+F10"));
            } else {
                press(shortcut);
            }
        };

        monitor.focusCell(2, Column::Backup);
        use('e', QStringLiteral("Ctrl+E"));
        QCOMPARE(monitor.maintenanceOpenedAt, QStringList{QStringLiteral("bravo")});
        QTRY_VERIFY(monitor.idle());  // the rows rebuilt and checked after the maintenance window

        monitor.focusCell(1, Column::Status);
        use('t', QStringLiteral("Ctrl+T"));
        QTRY_VERIFY(testsupport::recordedArguments(monitor.bin.path(), QStringLiteral("putty")).has_value());
        QVERIFY(testsupport::recordedArguments(monitor.bin.path(), QStringLiteral("putty"))
                    ->join(QLatin1Char(' '))
                    .contains(QLatin1String("127.0.0.1")));

        // No answer from alpha: its RAID cannot be re-read, and nothing starts.
        monitor.focusCell(1, Column::Raid);
        use('r', QStringLiteral("Ctrl+R"));
        QVERIFY(!monitor.window->gridActions().RaidChecking());
        QCOMPARE(monitor.window->grid().textMatrix(1, Column::Raid), QString());

        // Its host key was not what failed: no host-key dialog opens.
        monitor.focusCell(1, Column::Status);
        use('a', QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(!monitor.window->findChild<maintenance::HostKeyDialog*>());

        monitor.focusCell(2, Column::Server);
        use('h', QStringLiteral("Ctrl+H"));
        monitor::HistoryWindow* history = monitor.window->historyWindow();
        QVERIFY(history);
        QTRY_VERIFY(history->isVisible());
        QCOMPARE(history->serverFilter()->currentData().toString(), QStringLiteral("bravo"));
        // Escape closes it.
        QVERIFY(activate(history));
        press(QStringLiteral("Escape"));
        QTRY_VERIFY(!history->isVisible());
    }

    // The fields of the editor and of the maintenance window as Qt's accessibility interface
    // hands them to a screen reader: each editable field and the list have a name, the
    // editor's boxes the words of their labels.
    void fieldsHaveAccessibleNames()
    {
        testsupport::TestStore store;
        store.addServer(QStringLiteral("alpha"), QStringLiteral("127.0.0.1"), QStringLiteral("22"),
                        QStringLiteral("pw"));
        const auto walk = [](QWidget* window) {
            QMap<QString, QString> named;  // object name -> accessible name
            QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(window)};
            while (!pending.isEmpty()) {
                QAccessibleInterface* item = pending.takeFirst();
                if (!item)
                    continue;
                const QAccessible::Role role = item->role();
                if (role == QAccessible::EditableText || role == QAccessible::List || role == QAccessible::PushButton
                    || role == QAccessible::StaticText) {
                    if (item->object() && !item->object()->objectName().isEmpty() && item->state().invisible == 0)
                        named.insert(item->object()->objectName(), item->text(QAccessible::Name));
                }
                if (role != QAccessible::List)
                    for (int i = 0; i < item->childCount(); ++i)
                        pending.append(item->child(i));
            }
            return named;
        };

        maintenance::AddServer editor(store.settings, store.storeFile(), {});
        QVERIFY(activate(&editor));
        const QMap<QString, QString> editorNames = walk(&editor);
        QCOMPARE(editorNames.value(QStringLiteral("DomainBox")), QStringLiteral("Domain"));
        QCOMPARE(editorNames.value(QStringLiteral("ServerHostBox")), QStringLiteral("Server Hostname"));
        QCOMPARE(editorNames.value(QStringLiteral("SSHPortBox")), QStringLiteral("SSH Port"));
        QCOMPARE(editorNames.value(QStringLiteral("PasswordBox")), QStringLiteral("Password"));
        QCOMPARE(editorNames.value(QStringLiteral("AddBut")), QStringLiteral("Add Server"));
        QCOMPARE(editorNames.value(QStringLiteral("CancelBut")), QStringLiteral("Cancel"));

        maintenance::ServerMain window(store.settings, store.storeFile());
        QVERIFY(activate(&window));
        QTRY_COMPARE(window.list()->count(), 1);
        const QMap<QString, QString> names = walk(&window);
        for (const char* field : {"ServersSpeedMask", "ServersSpeedList"})
            QVERIFY2(!names.value(QLatin1String(field)).isEmpty(), field);
        QCOMPARE(names.value(QStringLiteral("ServersSpeedMask")), QStringLiteral("Filter"));
        QCOMPARE(names.value(QStringLiteral("ServersSpeedList")), QStringLiteral("Servers"));

        // The list focused by the keyboard: its focused item is the selected one.
        press(QStringLiteral("Tab"));
        QCOMPARE(QApplication::focusWidget(), window.list());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.list());
        QVERIFY(list && list->childCount() == 1);
        QAccessibleInterface* item = list->child(0);
        QVERIFY(item->state().focused || window.list()->currentRow() == 0);
        QVERIFY(item->state().selected);
        QCOMPARE(item->text(QAccessible::Name), QStringLiteral("alpha"));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
