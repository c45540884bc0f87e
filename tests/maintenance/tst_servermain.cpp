// The maintenance window: its controls, the filtered sorted list, the details panel, removal with
// confirmation, servers removed by another program, and the editor dialog opened from it.

#include "MaintenanceFixture.h"

#include "maintenance/PrintSurface.h"
#include "maintenance/ServerDetails.h"
#include "store/Cipher.h"
#include "ui/Twips.h"

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorrin;
using maintenance::AddServer;
using maintenance::PrintedRun;
using maintenance::ServerMain;
using maintenancetest::clickItem;
using maintenancetest::Fixture;
using maintenancetest::modalEditor;

namespace {

// The driver's next step: once the editor is open as a modal dialog, the action with it.
void onEditor(testsupport::EventDriver& driver, std::function<void(AddServer*)> action)
{
    // Call this before the click that opens the editor: the editor is modal, so that click returns
    // only once the editor has closed. The action therefore has to close it, by Cancel or by an
    // accepted Add. The editor is looked up again when the action runs, so no pointer is kept
    // between the two steps.
    driver.when([] { return modalEditor() != nullptr; }, [action = std::move(action)] { action(modalEditor()); });
}

}  // namespace

// Each test gets its own Fixture, and with it its own store and list of message boxes, so counts
// such as "one box shown" start from zero. Windows are locals of the test functions and are gone
// before cleanup() drops the fixture they were opened on.
class TestServerMain : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadedWindow();
    void openAndDone();
    void emptyTable();
    void aStoreRemovedMeanwhileIsOffered_data();
    void aStoreRemovedMeanwhileIsOffered();
    void filter_data();
    void filter();
    void clearingTheFilterListsEveryServer();
    void details_data();
    void details();
    void detailsReachAssistiveTechnology();
    void remove_data();
    void remove();
    void serverRemovedMeanwhile_data();
    void serverRemovedMeanwhile();
    void refusedAcceptStillSetsSelected();
    void doubleClickSelectsThenEdits();
    void enterPressesEditOnlyWhileEnabled();
    void renameInEditor();
    void addServer();

private:
    std::unique_ptr<ServerMain> openWindow();

    std::unique_ptr<Fixture> m_fixture;
};

void TestServerMain::init()
{
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->isValid());
}

void TestServerMain::cleanup()
{
    m_fixture.reset();
}

// Servers the list should show at once must be stored before this call, since the first activation
// fills the list. Changes made to the store afterwards are not seen until something refills it.
std::unique_ptr<ServerMain> TestServerMain::openWindow()
{
    auto window = std::make_unique<ServerMain>(m_fixture->settings(), m_fixture->storeFile());
    window->show();
    QCoreApplication::processEvents();  // the first activation follows the first show
    return window;
}

void TestServerMain::loadedWindow()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    const auto window = openWindow();

    QCOMPARE(window->windowTitle(), QStringLiteral("Server Maintenance"));
    // Sizes are given in twips, 1/1440 inch: at 96 dpi 15 twips make a pixel, so 6585 by 6390 is
    // 439 by 426 pixels. The expected values go through the same conversion as the layout, so
    // rounding cannot make them differ.
    QCOMPARE(window->size(), QSize(ui::fromTwips(6585), ui::fromTwips(6390)));
    QCOMPARE(window->addButton()->text(), QStringLiteral("&Add Server"));
    QCOMPARE(window->editButton()->text(), QStringLiteral("&Edit Server"));
    QCOMPARE(window->removeButton()->text(), QStringLiteral("&Remove Server"));
    QCOMPARE(window->doneButton()->text(), QStringLiteral("&Done"));
    QVERIFY(window->addButton()->isEnabled());
    QVERIFY(!window->editButton()->isEnabled());
    QVERIFY(!window->removeButton()->isEnabled());
    QVERIFY(window->doneButton()->isEnabled());
    // Edit is the default button although it starts disabled, so Enter does nothing until a server
    // has been chosen.
    QVERIFY(window->editButton()->isDefault());
    QCOMPARE(window->selected(), QStringLiteral("Selected"));
    QVERIFY(window->selectedLabel()->isHidden());
    QVERIFY(window->filterBox()->text().isEmpty());
    QVERIFY(window->selectedInfo()->page().runs().empty());
    QCOMPARE(window->filterBox()->geometry(), ui::rectFromTwips(240, 240, 3495, 285));
    QCOMPARE(window->list()->geometry(), ui::rectFromTwips(240, 600, 3495, 3960));
    QCOMPARE(window->selectedInfo()->geometry(), ui::rectFromTwips(240, 4800, 6135, 1335));
    // This geometry is relative to the parent that holds the button, which is why the parent's own
    // rectangle is checked next. A shift of either one would move the button on screen.
    QCOMPARE(window->doneButton()->geometry(), ui::rectFromTwips(240, 2640, 1575, 495));
    QCOMPARE(window->doneButton()->parentWidget()->geometry(), ui::rectFromTwips(4200, 720, 2055, 3375));
    QCOMPARE(window->focusWidget(), window->filterBox());

    // The expected Tab order. The focus chain is a ring through all widgets of the window, so the
    // walk starts at the filter box and ends on coming back to it. Labels and containers are in
    // the ring too; testing the TabFocus bit leaves out what Tab does not stop at.
    const QList<QWidget*> order{window->filterBox(), window->list(),       window->selectedInfo(),
                                window->addButton(), window->editButton(), window->removeButton(),
                                window->doneButton()};
    QList<QWidget*> chain;
    QWidget* next = order.first();
    do {
        if (next->focusPolicy() & Qt::TabFocus)
            chain.append(next);
        next = next->nextInFocusChain();
    } while (next != order.first());
    QCOMPARE(chain, order);

    // The first activation filled the list.
    QCOMPARE(window->list()->texts(), QStringList{QStringLiteral("alpha")});
    QVERIFY(m_fixture->boxes->shown.isEmpty());
}

void TestServerMain::openAndDone()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    // The steps are queued first because openServerMaintenance() does not return until the window
    // is closed. The window becoming modal and the list being filled are separate steps, since the
    // filling follows the activation.
    testsupport::EventDriver driver;
    QStringList listed;
    driver.when([] { return qobject_cast<ServerMain*>(QApplication::activeModalWidget()) != nullptr; }, [] {});
    driver.when(
        [] {
            auto* window = qobject_cast<ServerMain*>(QApplication::activeModalWidget());
            return window != nullptr && window->list()->count() > 0;
        },
        [&] {
            auto* window = qobject_cast<ServerMain*>(QApplication::activeModalWidget());
            // Copied before Done is clicked, because the comparison comes after the call has
            // returned and the window is no longer open.
            listed = window->list()->texts();
            window->doneButton()->click();
        });
    maintenance::openServerMaintenance(nullptr, m_fixture->settings(), m_fixture->storeFile());
    QVERIFY(driver.done());
    QCOMPARE(listed, QStringList{QStringLiteral("alpha")});

    // Esc and the close box close it as well.
    const auto window = openWindow();
    // The key goes to the filter box, where the focus is, so this also shows that the line edit
    // lets Esc through to the window.
    QTest::keyClick(window->filterBox(), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    const auto again = openWindow();
    again->close();
    QVERIFY(!again->isVisible());
}

void TestServerMain::emptyTable()
{
    const auto window = openWindow();
    // Typing a letter and deleting it runs the filter once with text and once empty, both against
    // a table without rows. Neither may raise a message.
    QTest::keyClicks(window->filterBox(), QStringLiteral("a"));
    QTest::keyClick(window->filterBox(), Qt::Key_Backspace);
    QCOMPARE(window->list()->count(), 0);
    QVERIFY(m_fixture->boxes->shown.isEmpty());
    QVERIFY(!window->editButton()->isEnabled());
    QVERIFY(!window->removeButton()->isEnabled());
}

void TestServerMain::aStoreRemovedMeanwhileIsOffered_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes creates an empty store") << true;
    QTest::newRow("No leaves it missing") << false;
}

void TestServerMain::aStoreRemovedMeanwhileIsOffered()
{
    QFETCH(bool, yes);
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // The desktop menu's folder is looked for below this variable, so the test points it at a
    // temporary directory and stays out of the user's own. The guard also runs on the early return
    // below, and before dataHome is deleted, since it was declared later.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previous); });
    // Removed after init() has found the fixture valid and before the window opens, so the first
    // activation is what meets the missing file.
    QVERIFY(QFile::remove(m_fixture->storeFile()));
    // Yes is given only to a plain question. A box of another style gets No, so it cannot cause
    // the store to be created.
    m_fixture->boxes->answerer = [&](const auto& box) {
        return box.style == int(ui::MessageStyle::YesNoQuestion) && yes ? ui::MessageAnswer::Yes
                                                                        : ui::MessageAnswer::No;
    };

    const auto window = openWindow();

    // One question, naming the missing store and the desktop menu's folder; no box that only
    // says the store is missing.
    QCOMPARE(m_fixture->boxes->shown.size(), 1);
    const testsupport::RecordingMessageBoxes::Shown& box = m_fixture->boxes->shown[0];
    QCOMPARE(box.style, int(ui::MessageStyle::YesNoQuestion));
    QVERIFY2(box.text.contains(m_fixture->storeFile()), qPrintable(box.text));
    QVERIFY2(box.text.contains(dataHome.filePath(QStringLiteral("Quorrin"))), qPrintable(box.text));
    QCOMPARE(QFile::exists(m_fixture->storeFile()), yes);
    QCOMPARE(window->list()->count(), 0);
    // After No there is no store to work on, so the remaining checks apply to the Yes row alone.
    if (!yes)
        return;
    QCOMPARE(m_fixture->store->count(), 0);
    // The window works on the new store: a server stored by another program shows at once.
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    // Called directly in place of switching to another program and back. The box count must still
    // be one afterwards: with the store present again, the question is not repeated.
    window->Activate();
    QCOMPARE(window->list()->count(), 1);
    QCOMPARE(m_fixture->boxes->shown.size(), 1);
}

void TestServerMain::filter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("listed");

    // The filter compares the beginning of the domain and respects letter case: "web" finds web1,
    // but not Web2, which differs in case, nor "we", which is shorter than the typed text.
    QTest::newRow("web") << "web" << QStringList{"web1"};
    QTest::newRow("we") << "we" << QStringList{"we", "web1"};
    QTest::newRow("upper-case W") << "W" << QStringList{"Web2"};
    QTest::newRow("longer than every domain") << "web12" << QStringList{};
    QTest::newRow("quote") << "o'" << QStringList{"o'neil\"s"};
    // The typed text is not trimmed. With the space dropped, this row would list "we" and "web1"
    // like the second one.
    QTest::newRow("space counts") << "we " << QStringList{};
}

void TestServerMain::filter()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    for (const char* domain : {"web1", "Web2", "we", "o'neil\"s"})
        m_fixture->store->addServer(QString::fromUtf8(domain), QString(), QString(), QStringLiteral("pw"));
    const auto window = openWindow();

    QTest::keyClicks(window->filterBox(), typed);
    QCOMPARE(window->filterBox()->text(), typed);
    QCOMPARE(window->list()->texts(), listed);
    // Refilling the list never carries a selection over here, even when a single server is left.
    QVERIFY(window->list()->selectedItems().isEmpty());
}

void TestServerMain::clearingTheFilterListsEveryServer()
{
    // Stored out of order: the list puts them in alphabetical order, letter case aside.
    for (const char* domain : {"web1", "zulu", "Web2", "alpha", "we", "Bravo"})
        m_fixture->store->addServer(QString::fromUtf8(domain), QString(), QString(), QStringLiteral("pw"));
    const auto window = openWindow();
    // Ordering by character code would put Bravo and Web2 before alpha, because capitals sort
    // first. Ignoring case, web1 and Web2 are told apart by their digit.
    const QStringList all{"alpha", "Bravo", "we", "web1", "Web2", "zulu"};
    QCOMPARE(window->list()->texts(), all);

    QTest::keyClicks(window->filterBox(), QStringLiteral("web"));
    QCOMPARE(window->list()->texts(), QStringList{"web1"});
    // Three letters were typed, so three Backspaces empty the box. The full list has to return
    // through the filter's own refill, as the window is not activated again.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window->filterBox(), Qt::Key_Backspace);
    QCOMPARE(window->list()->texts(), all);
}

void TestServerMain::details_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shownHost");
    QTest::addColumn<QString>("shownPort");

    QTest::newRow("host and port") << "10.1.2.3"
                                   << "2222"
                                   << "10.1.2.3"
                                   << "2222";
    // An empty host is shown as the domain and an empty port as 22, so the panel names what a
    // login would use.
    QTest::newRow("neither host nor port") << ""
                                           << ""
                                           << "beta.example"
                                           << "22";
}

void TestServerMain::details()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, shownHost);
    QFETCH(QString, shownPort);
    // The first server has a host and port of its own, different from the expected ones, so
    // anything left in the panel from the first click would show up in the comparison.
    m_fixture->store->addServer(QStringLiteral("alpha"), QStringLiteral("a.example"), QStringLiteral("2022"),
                                QStringLiteral("pw"));
    m_fixture->store->addServer(QStringLiteral("beta.example"), host, port, QStringLiteral("pw"));
    const auto window = openWindow();

    // A first click leaves bold on; the second click prints afresh, bold off until the Domain.
    QVERIFY(clickItem(window->list(), QStringLiteral("alpha")));
    QCOMPARE(window->selected(), QStringLiteral("alpha"));
    QVERIFY(clickItem(window->list(), QStringLiteral("beta.example")));
    QCOMPARE(window->selected(), QStringLiteral("beta.example"));
    QVERIFY(window->editButton()->isEnabled());
    QVERIFY(window->removeButton()->isEnabled());

    const std::vector<PrintedRun>& runs = window->selectedInfo()->page().runs();
    // One print call as the page keeps it. When endsLine is false the next run continues on the
    // same line; bold stays as it was last set, which is why the heading is plain and everything
    // from the domain on is bold.
    struct Expected {
        QString text;
        qreal size;
        bool bold;
        bool endsLine;
    };
    const QList<Expected> expected{
        {QString(), 6, false, true},
        {QStringLiteral(" Selected Server : "), 14, false, false},
        {QStringLiteral("beta.example"), 14, true, true},
        {QString(50, QChar(0x2014)), 10, true, true},
        {QStringLiteral("  Server Hostname\t"), 10, true, false},
        {QStringLiteral(": ") + shownHost, 10, true, true},
        {QStringLiteral("  SSH Port\t\t: "), 10, true, false},
        {shownPort, 10, true, true},
    };
    // Compared before the loop, so that indexing runs by the expected list cannot go past its end.
    QCOMPARE(runs.size(), std::size_t(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const PrintedRun& run = runs[std::size_t(i)];
        QCOMPARE(run.text, expected[i].text);
        QCOMPARE(run.pointSize, expected[i].size);
        QCOMPARE(run.bold, expected[i].bold);
        QCOMPARE(run.endsLine, expected[i].endsLine);
    }

    // Where the runs stand: each line below the one before, a print that stays on the line
    // continues it, and the tab stops put both colons in one column.
    QCOMPARE(runs[0].start, QPointF(0, 0));
    QVERIFY(runs[1].start.y() > 0);
    QCOMPARE(runs[1].start.x(), 0.0);
    QCOMPARE(runs[2].start.y(), runs[1].start.y());
    QVERIFY(runs[2].start.x() > 0);
    QVERIFY(runs[3].start.y() > runs[2].start.y());
    QVERIFY(runs[4].start.y() > runs[3].start.y());
    QCOMPARE(runs[5].start.y(), runs[4].start.y());
    // A tab moves to the next multiple of this width. The host label takes one tab and the shorter
    // port label two, so both end at the same stop. With stops 80 pixels apart, for example, a
    // colon at 160 gives exactly 2; the small tolerance absorbs floating-point error.
    const qreal tab = window->selectedInfo()->page().tabStopWidth();
    QVERIFY(runs[5].start.x() >= tab);
    const qreal stops = runs[5].start.x() / tab;
    QVERIFY(qAbs(stops - qRound(stops)) < 1e-6);
    const auto& pieces = window->selectedInfo()->page().pieces();
    // The port line's colon is inside a longer run, so its place is taken from the painted pieces
    // instead. The search goes backwards for a piece that is exactly ": "; on the host line the
    // colon is printed together with the host name.
    const auto colon = std::find_if(pieces.rbegin(), pieces.rend(),
                                    [](const auto& piece) { return piece.text == QStringLiteral(": "); });
    QVERIFY(colon != pieces.rend());
    QCOMPARE(colon->topLeft.x(), runs[5].start.x());
    QVERIFY(runs[7].start.x() > runs[5].start.x());

    // The panel paints what it keeps.
    const QImage painted = window->selectedInfo()->grab().toImage();
    const QColor background = window->selectedInfo()->palette().color(QPalette::Base);
    bool inked = false;
    for (int y = 0; y < painted.height() && !inked; ++y)
        for (int x = 0; x < painted.width() && !inked; ++x)
            inked = painted.pixelColor(x, y) != background;
    QVERIFY(inked);
}

void TestServerMain::detailsReachAssistiveTechnology()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    const auto window = openWindow();
    // The interface is fetched once, before anything is printed, and used to the end of the test.
    // It must therefore read the page afresh on each call: empty now, filled after the click,
    // empty again after clear().
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(window->selectedInfo());
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->role(), QAccessible::EditableText);
    QVERIFY(panel->state().readOnly);
    QVERIFY(panel->state().multiLine);
    QAccessibleTextInterface* text = panel->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), 0);

    QVERIFY(clickItem(window->list(), QStringLiteral("alpha")));
    // The printed lines in order: the empty line, the name, the rule, host and port.
    const QString shown = QStringList{QString(), QStringLiteral(" Selected Server : alpha"), QString(50, QChar(0x2014)),
                                      QStringLiteral("  Server Hostname\t: alpha"),
                                      QStringLiteral("  SSH Port\t\t: 22")}
                              .join(QLatin1Char('\n'));
    QCOMPARE(text->characterCount(), int(shown.size()));
    QCOMPARE(text->text(0, text->characterCount()), shown);
    QCOMPARE(panel->text(QAccessible::Value), shown);
    // Each painted piece knows where its text stands in the panel's text.
    const auto& pieces = window->selectedInfo()->page().pieces();
    // Keeps the loop below from passing without having compared anything.
    QVERIFY(pieces.size() > 5);
    for (const auto& piece : pieces)
        QCOMPARE(shown.mid(piece.offset, piece.text.size()), piece.text);

    // Each character where it was painted: the Domain right of the label, on the panel, and found
    // again at its place.
    const int label = int(shown.indexOf(QStringLiteral("Selected")));
    // With no host stored, "alpha" occurs twice. indexOf() takes the one in the heading, which
    // shares its line with the label; the port is looked up from the end of the text.
    const int domain = int(shown.indexOf(QStringLiteral("alpha")));
    const QRect labelBox = text->characterRect(label);
    const QRect domainBox = text->characterRect(domain);
    QVERIFY(!domainBox.isEmpty());
    QCOMPARE(domainBox.top(), labelBox.top());
    QVERIFY(domainBox.left() > labelBox.right());
    // Qt's accessible text interface gives character rectangles in screen coordinates, so the
    // panel's rectangle is mapped to the screen before the two are compared.
    const QRect panelOnScreen(window->selectedInfo()->mapToGlobal(QPoint(0, 0)), window->selectedInfo()->size());
    QVERIFY(panelOnScreen.contains(domainBox));
    // The way back: the centre of a character's rectangle must lead to the same offset, as a
    // screen reader following the pointer needs.
    QCOMPARE(text->offsetAtPoint(domainBox.center()), domain);
    const int port = int(shown.lastIndexOf(QStringLiteral("22")));
    QVERIFY(text->characterRect(port).top() > domainBox.bottom());
    QCOMPARE(text->offsetAtPoint(text->characterRect(port).center()), port);

    // A cleared panel says nothing.
    window->selectedInfo()->page().clear();
    QCOMPARE(text->characterCount(), 0);
}

void TestServerMain::remove_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("yes");

    QTest::newRow("Yes") << "web1" << true;
    QTest::newRow("No") << "web1" << false;
    QTest::newRow("Yes, domain with quotes") << "web'3\"x" << true;
}

void TestServerMain::remove()
{
    QFETCH(QString, domain);
    QFETCH(bool, yes);
    // The filter "web" matches three of these four. zulu stays out of the list but counts in the
    // store, so one removal leaves three stored and two listed.
    for (const QString& stored :
         {QStringLiteral("web1"), QStringLiteral("web'3\"x"), QStringLiteral("web2"), QStringLiteral("zulu")})
        m_fixture->store->addServer(stored, QString(), QString(), QStringLiteral("pw"));
    m_fixture->boxes->answerer = [&](const auto&) { return yes ? ui::MessageAnswer::Yes : ui::MessageAnswer::No; };
    const auto window = openWindow();
    QTest::keyClicks(window->filterBox(), QStringLiteral("web"));
    // Kept so that the expected list can be derived from it: the same names in the same order,
    // less the removed one after Yes and unchanged after No.
    const QStringList before = window->list()->texts();
    QVERIFY(clickItem(window->list(), domain));

    window->removeButton()->click();

    QCOMPARE(m_fixture->boxes->shown.size(), 1);
    const auto& asked = m_fixture->boxes->shown.first();
    QCOMPARE(asked.style, int(ui::MessageStyle::YesNoWarning));
    QCOMPARE(asked.text, QStringLiteral("About to remove the Selected Server...\r\rPlease Confirm..."));
    QCOMPARE(asked.title, domain);
    // Selected keeps the domain even after the server is gone. It is the disabled buttons that
    // stop Edit and Remove from acting on it.
    QCOMPARE(window->selected(), domain);
    if (yes) {
        QCOMPARE(m_fixture->store->count(), 3);
        // Asking the store for a domain it does not have gives a record with an empty domain,
        // which serves here as the sign of absence.
        QVERIFY(m_fixture->store->record(domain).domain.isEmpty());
        QStringList after = before;
        after.removeAll(domain);
        QCOMPARE(window->list()->texts(), after);  // refilled under the same filter
        QVERIFY(window->selectedInfo()->page().runs().empty());
        QVERIFY(!window->editButton()->isEnabled());
        QVERIFY(!window->removeButton()->isEnabled());
    } else {
        QCOMPARE(m_fixture->store->count(), 4);
        QCOMPARE(window->list()->texts(), before);
        // Run 2 is the domain in the panel's layout, after the empty line and the label; details()
        // checks that layout in full. Later tests read the same index.
        QCOMPARE(window->selectedInfo()->page().runs().at(2).text, domain);
        QVERIFY(window->editButton()->isEnabled());
        QVERIFY(window->removeButton()->isEnabled());
    }
}

void TestServerMain::serverRemovedMeanwhile_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("list click") << "click";
    QTest::newRow("Remove") << "remove";
    QTest::newRow("Edit") << "edit";
}

void TestServerMain::serverRemovedMeanwhile()
{
    QFETCH(QString, action);
    for (const char* domain : {"keep1", "gone", "keep2"})
        m_fixture->store->addServer(QString::fromUtf8(domain), QString(), QString(), QStringLiteral("pw"));
    // Yes is the answer to any box, so if Remove asked for confirmation before noticing that the
    // server is gone, the style and the box count below would show it.
    m_fixture->boxes->answerer = [](const auto&) { return ui::MessageAnswer::Yes; };
    testsupport::EventDriver driver;
    bool editorShown = false;
    // No editor is expected. The step is there so that one opened by mistake is recorded and
    // cancelled, instead of blocking the click for good. It normally stays pending, so
    // driver.done() is not checked.
    onEditor(driver, [&](AddServer* editor) {
        editorShown = true;
        editor->cancelButton()->click();
    });
    const auto window = openWindow();

    const auto removeElsewhere = [&] { QVERIFY(m_fixture->store->removeServer(QStringLiteral("gone"))); };
    // The two orders reach different checks. Removed first, the server is still in the stale list
    // and the click finds it missing; removed after the click, the panel is filled and the buttons
    // are enabled, and the button finds it missing.
    if (action == QLatin1String("click")) {
        removeElsewhere();
        QVERIFY(clickItem(window->list(), QStringLiteral("gone")));
    } else {
        QVERIFY(clickItem(window->list(), QStringLiteral("gone")));
        removeElsewhere();
        (action == QLatin1String("remove") ? window->removeButton() : window->editButton())->click();
    }

    QCOMPARE(m_fixture->boxes->shown.size(), 1);
    // The single box is the error itself: neither button asks or opens anything before it has
    // looked the server up again.
    QCOMPARE(m_fixture->boxes->shown.first().style, int(ui::MessageStyle::Critical));
    QVERIFY(m_fixture->boxes->shown.first().text.contains(QStringLiteral("\"gone\" is no longer in the server list")));
    QVERIFY(!editorShown);
    QCOMPARE(m_fixture->store->count(), 2);
    QCOMPARE(window->list()->texts(), (QStringList{"keep1", "keep2"}));
    QVERIFY(window->selectedInfo()->page().runs().empty());
    QVERIFY(!window->editButton()->isEnabled());
    QVERIFY(!window->removeButton()->isEnabled());
}

void TestServerMain::refusedAcceptStillSetsSelected()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    m_fixture->store->addServer(QStringLiteral("beta"), QString(), QString(), QStringLiteral("pw"));
    const auto window = openWindow();
    QVERIFY(clickItem(window->list(), QStringLiteral("alpha")));

    testsupport::EventDriver driver;
    onEditor(driver, [&](AddServer* editor) {
        QTest::keyClicks(editor->domainBox(), QStringLiteral("beta"));
        QTest::keyClicks(editor->passwordBox(), QStringLiteral("secret"));
        editor->addButton()->click();  // refused: beta exists
        // A refused Add leaves the editor open, so it has to be cancelled for the click that
        // opened it to return.
        editor->cancelButton()->click();
    });
    window->addButton()->click();
    QVERIFY(driver.done());

    QCOMPARE(m_fixture->boxes->shown.size(), 1);
    QCOMPARE(m_fixture->boxes->shown.first().text, QStringLiteral("Duplicate Domain of Server Hostname!"));
    // Here the three views of the choice part ways: Selected has the refused domain, the panel
    // still shows the server last clicked, and the refilled list has no selection. Edit stays
    // enabled from the earlier click.
    QCOMPARE(window->selected(), QStringLiteral("beta"));
    QCOMPARE(window->selectedInfo()->page().runs().at(2).text, QStringLiteral("alpha"));
    QCOMPARE(window->list()->texts(), (QStringList{"alpha", "beta"}));
    QVERIFY(window->list()->selectedItems().isEmpty());
    QVERIFY(window->editButton()->isEnabled());
    QCOMPARE(m_fixture->store->count(), 2);

    // Edit acts on the Domain in Selected.
    QString edited;
    // The driver has finished its first step, so it can take another. This one reads the domain
    // the editor was opened with, which shows whether Edit goes by Selected or by the panel.
    onEditor(driver, [&](AddServer* editor) {
        edited = editor->domainBox()->text();
        editor->cancelButton()->click();
    });
    window->editButton()->click();
    QCOMPARE(edited, QStringLiteral("beta"));
}

void TestServerMain::doubleClickSelectsThenEdits()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    m_fixture->store->addServer(QStringLiteral("beta"), QStringLiteral("b.example"), QString(), QStringLiteral("pw"));
    const auto window = openWindow();

    QString title;
    QString domain;
    QString printedWhenOpened;
    testsupport::EventDriver driver;
    onEditor(driver, [&](AddServer* editor) {
        title = editor->windowTitle();
        domain = editor->domainBox()->text();
        // Read while the editor is open, because afterwards it could not be told whether the panel
        // was filled before the editor appeared or after it closed.
        printedWhenOpened = window->selectedInfo()->page().runs().at(2).text;
        editor->cancelButton()->click();
    });
    // The last argument makes it a double click. The editor opens inside this call, so the queued
    // step has to be in place already.
    QVERIFY(clickItem(window->list(), QStringLiteral("beta"), true));
    QVERIFY(driver.done());
    QCOMPARE(title, QStringLiteral("Edit Server"));
    QCOMPARE(domain, QStringLiteral("beta"));
    QCOMPARE(printedWhenOpened, QStringLiteral("beta"));
    QCOMPARE(window->selected(), QStringLiteral("beta"));
    // Cancelled: the list is refilled without a selection; panel and buttons stay.
    QVERIFY(window->list()->selectedItems().isEmpty());
    QCOMPARE(window->selectedInfo()->page().runs().at(2).text, QStringLiteral("beta"));
    QVERIFY(window->removeButton()->isEnabled());
}

void TestServerMain::enterPressesEditOnlyWhileEnabled()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    const auto window = openWindow();
    int opened = 0;
    testsupport::EventDriver driver;
    onEditor(driver, [&](AddServer* editor) {
        ++opened;
        editor->cancelButton()->click();
    });

    QTest::keyClick(window->filterBox(), Qt::Key_Return);
    // Gives the driver time to run its step in case an editor did open. The step is still waiting
    // afterwards, and the second Return uses it.
    QTest::qWait(50);
    QCOMPARE(opened, 0);
    QVERIFY(window->isVisible());

    QVERIFY(clickItem(window->list(), QStringLiteral("alpha")));
    QTest::keyClick(window->filterBox(), Qt::Key_Return);
    // No wait is needed: the key press returns after the modal editor has been cancelled, so the
    // counter is already up to date.
    QCOMPARE(opened, 1);
}

void TestServerMain::renameInEditor()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    const auto window = openWindow();
    QVERIFY(clickItem(window->list(), QStringLiteral("alpha")));

    testsupport::EventDriver driver;
    onEditor(driver, [&](AddServer* editor) {
        editor->domainBox()->selectAll();
        // The editor lowers the case and drops the space, so "Alpha Two" is stored, listed and put
        // in Selected as "alphatwo".
        QTest::keyClicks(editor->domainBox(), QStringLiteral("Alpha Two"));
        editor->addButton()->click();
    });
    window->editButton()->click();
    QVERIFY(driver.done());

    QVERIFY(m_fixture->boxes->shown.isEmpty());
    QCOMPARE(window->selected(), QStringLiteral("alphatwo"));
    QCOMPARE(window->list()->texts(), QStringList{"alphatwo"});
    // The panel shows the renamed server only after the next click on it.
    QCOMPARE(window->selectedInfo()->page().runs().at(2).text, QStringLiteral("alpha"));
    // plink is started by an accepted edit and runs as a separate process, so its arguments turn
    // up some time after the editor has closed. The check polls for them.
    QTRY_VERIFY(m_fixture->plinkArguments().has_value());
}

void TestServerMain::addServer()
{
    // A server that sorts after the new one, so the list shows whether bravo is put in its
    // alphabetical place or just appended.
    m_fixture->store->addServer(QStringLiteral("zulu"), QString(), QString(), QStringLiteral("pw"));
    const auto window = openWindow();
    testsupport::EventDriver driver;
    onEditor(driver, [&](AddServer* editor) {
        QTest::keyClicks(editor->domainBox(), QStringLiteral("bravo"));
        QTest::keyClicks(editor->passwordBox(), QStringLiteral("pw2"));
        editor->addButton()->click();
    });
    window->addButton()->click();
    QVERIFY(driver.done());

    QCOMPARE(window->list()->texts(), (QStringList{"bravo", "zulu"}));
    QCOMPARE(window->selected(), QStringLiteral("bravo"));
    // An accepted Add sets Selected but does not enable the buttons. In
    // refusedAcceptStillSetsSelected() Edit is enabled because a server had been clicked before.
    QVERIFY(!window->editButton()->isEnabled());  // no list click yet
    QTRY_VERIFY(m_fixture->plinkArguments().has_value());
}

QTEST_MAIN(TestServerMain)
#include "tst_servermain.moc"
