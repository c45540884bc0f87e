// The monitor window on a screen of 800x480 (the offscreen platform's screen of
// tests/support/offscreen-small-screen.json; CTest runs it once more at twice the pixel density):
// at every font size it opens inside the screen's available area, and where the screen is too
// small for its content the content scrolls inside it, each button brought into view by Tab.

#include "monitor/MainWindow.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

using namespace quorrin;

namespace {

// The part of the widget that the scroll area's viewport shows.
QRect shownPart(const QScrollArea* scroller, const QWidget* widget)
{
    const QRect onViewport(widget->mapTo(scroller->viewport(), QPoint(0, 0)), widget->size());
    return onViewport.intersected(scroller->viewport()->rect());
}

}  // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT

    QFont m_defaultFont;

private slots:
    void initTestCase() { m_defaultFont = QApplication::font(); }
    void cleanup() { QApplication::setFont(m_defaultFont); }

    void windowFitsAndItsContentScrolls_data()
    {
        QTest::addColumn<qreal>("fontFactor");
        QTest::newRow("default font") << qreal(1);
        QTest::newRow("font 1.5 times") << qreal(1.5);
        QTest::newRow("font 3 times") << qreal(3);
    }
    void windowFitsAndItsContentScrolls()
    {
        QFETCH(qreal, fontFactor);
        QFont font = m_defaultFont;
        font.setPointSizeF(m_defaultFont.pointSizeF() * fontFactor);
        QApplication::setFont(font);

        testsupport::TestStore store;
        store.settings.programs.plinkProgram = testsupport::silentClient();
        store.addServer(QStringLiteral("alpha.example.org"), {}, {}, QStringLiteral("pw"));
        store.addServer(QStringLiteral("bravo"), {}, {}, QStringLiteral("pw"));
        testsupport::RecordingMessageBoxes boxes;
        testsupport::RealProbeStarter starter(store.settings.programs);
        monitor::Main::Options options;
        options.openMaintenance = [](QWidget*) {};
        options.endProgram = [](int) {};
        monitor::Main window(store.settings, starter, options);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(window.refreshButton()->isEnabled());  // the first cycle is over

        const QRect available = window.screen()->availableGeometry();
        QVERIFY2(available.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
        const QScrollArea* scroller = window.contentScroller();
        const QSize least = window.content()->minimumSize();
        // Scroll bars where the content does not fit, and only there.
        if (fontFactor >= 3)
            QTRY_VERIFY(scroller->horizontalScrollBar()->isVisible() || scroller->verticalScrollBar()->isVisible());
        QTRY_COMPARE(scroller->horizontalScrollBar()->isVisible(), least.width() > scroller->viewport()->width());
        QTRY_COMPARE(scroller->verticalScrollBar()->isVisible(), least.height() > scroller->viewport()->height());

        // Tab walks the controls, and each one it reaches is scrolled into view: a button wholly
        // (or as much of it as the window can show), the grid at least in part.
        window.refreshButton()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> reached;
        for (int press = 0; press < 4; ++press) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            reached << focused;
            if (qobject_cast<QPushButton*>(focused))
                QCOMPARE(shownPart(scroller, focused).size(), focused->size().boundedTo(scroller->viewport()->size()));
            else
                QVERIFY(!shownPart(scroller, focused).isEmpty());
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // Skip is disabled between cycles; the focus comes round to Refresh again.
        QCOMPARE(reached,
                 (QList<QWidget*>{window.refreshButton(), window.menuButton(), window.grid().table(),
                                  window.refreshButton()}));
    }
};

QTEST_MAIN(TestSmallScreen)
#include "tst_smallscreen.moc"
