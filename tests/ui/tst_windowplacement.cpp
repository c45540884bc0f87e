// The windows' place on the screen: a window fitted into the available area, the state file
// read and written (a malformed one ignored), and a table's columns sharing a wider view.

#include "ui/ColumnShare.h"
#include "ui/WindowPlacement.h"

#include <QFile>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrin;

Q_DECLARE_METATYPE(ui::FrameMargins)

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void fittedIntoTheAvailableArea_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<ui::FrameMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 1280, 720);
        const ui::FrameMargins none{};
        const ui::FrameMargins titled{1, 20, 1, 5};
        QTest::newRow("fits as it is") << QPoint(100, 50) << QSize(600, 400) << titled << screen
                                       << QRect(100, 50, 600, 400);
        // The drawn window at 1.5 times the font: higher than the screen, and above it.
        QTest::newRow("too high and above the screen")
            << QPoint(179, -110) << QSize(922, 1020) << titled << screen << QRect(179, 0, 922, 695);
        QTest::newRow("beyond the right and bottom edges")
            << QPoint(1000, 600) << QSize(600, 400) << none << screen << QRect(680, 320, 600, 400);
        QTest::newRow("wider and higher than the screen")
            << QPoint(-50, -50) << QSize(3000, 2000) << titled << screen << QRect(0, 0, 1278, 695);
        // A panel takes the screen's top: the window stays below it.
        QTest::newRow("below a panel") << QPoint(10, 0) << QSize(600, 400) << titled << QRect(0, 30, 1280, 690)
                                       << QRect(10, 30, 600, 400);
        QTest::newRow("second screen to the right")
            << QPoint(1200, 100) << QSize(600, 400) << none << QRect(1280, 0, 1920, 1080) << QRect(1280, 100, 600, 400);
    }
    void fittedIntoTheAvailableArea()
    {
        QFETCH(QPoint, position);
        QFETCH(QSize, size);
        QFETCH(ui::FrameMargins, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        const QRect result = ui::fittedGeometry(position, size, frame, available);
        QCOMPARE(result, fitted);
        const QRect withFrame = result.adjusted(0, 0, frame.left + frame.right, frame.top + frame.bottom);
        QVERIFY(available.contains(withFrame));
    }

    void stateComesBackAndOtherWindowsAreKept()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("state/Quorrin/windows.json"));
        QVERIFY(!ui::readWindowState(file, QStringLiteral("monitor")));
        const ui::WindowState monitor{QPoint(-20, 35), QSize(700, 500), true};
        const ui::WindowState history{QPoint(300, 200), QSize(900, 600), false};
        QVERIFY(ui::writeWindowState(file, QStringLiteral("monitor"), monitor));
        QVERIFY(ui::writeWindowState(file, QStringLiteral("history"), history));
        QCOMPARE(ui::readWindowState(file, QStringLiteral("monitor")), monitor);
        QCOMPARE(ui::readWindowState(file, QStringLiteral("history")), history);
        QCOMPARE(QFile::permissions(dir.filePath(QStringLiteral("state/Quorrin"))) & 0x0077,
                 QFileDevice::Permissions());
    }

    void malformedStateIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("monitor 1 2 3 4");
        QTest::newRow("cut short") << QByteArray(R"({"monitor": {"x": 1, "y": 2, "width": 3)");
        QTest::newRow("an array") << QByteArray(R"([{"x": 1}])");
        QTest::newRow("entry not an object") << QByteArray(R"({"monitor": 5})");
        QTest::newRow("missing field") << QByteArray(
            R"({"monitor": {"x": 1, "y": 2, "width": 300, "maximized": false}})");
        QTest::newRow("text for a number")
            << QByteArray(R"({"monitor": {"x": "1", "y": 2, "width": 300, "height": 200, "maximized": false}})");
        QTest::newRow("fraction") << QByteArray(
            R"({"monitor": {"x": 1.5, "y": 2, "width": 300, "height": 200, "maximized": false}})");
        QTest::newRow("size not positive")
            << QByteArray(R"({"monitor": {"x": 1, "y": 2, "width": 0, "height": 200, "maximized": false}})");
        QTest::newRow("huge") << QByteArray(
            R"({"monitor": {"x": 1e300, "y": 2, "width": 300, "height": 200, "maximized": false}})");
        QTest::newRow("flag not a boolean")
            << QByteArray(R"({"monitor": {"x": 1, "y": 2, "width": 300, "height": 200, "maximized": 1}})");
    }
    void malformedStateIsIgnored()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("windows.json"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        QVERIFY(!ui::readWindowState(file, QStringLiteral("monitor")));
        // Written anew, the file holds the window again.
        const ui::WindowState state{QPoint(1, 2), QSize(300, 200), false};
        QVERIFY(ui::writeWindowState(file, QStringLiteral("monitor"), state));
        QCOMPARE(ui::readWindowState(file, QStringLiteral("monitor")), state);
    }

    void stateFileFollowsXdgStateHome()
    {
        qputenv("XDG_STATE_HOME", "/somewhere/state");
        QCOMPARE(ui::windowStateFilePath(), QStringLiteral("/somewhere/state/Quorrin/windows.json"));
        qputenv("XDG_STATE_HOME", "relative/state");  // not absolute: ignored
        QVERIFY(ui::windowStateFilePath().endsWith(QLatin1String("/.local/state/Quorrin/windows.json")));
        qunsetenv("XDG_STATE_HOME");
    }

    // Drawn 200, 100 and 100 wide: a view of 800 gives each its share of the 400 beyond them;
    // a narrower view leaves them as drawn; a column the user widens keeps its width.
    void columnsShareTheExtraWidth()
    {
        QStandardItemModel model(3, 3);
        QTableView view;
        view.setModel(&model);
        view.setColumnWidth(0, 200);
        view.setColumnWidth(1, 100);
        view.setColumnWidth(2, 100);
        auto* share = new ui::ColumnShare(&view);
        share->takeDrawnWidths();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto widths = [&] { return QList<int>{view.columnWidth(0), view.columnWidth(1), view.columnWidth(2)}; };
        const int frame = view.width() - view.viewport()->width();
        view.resize(800 + frame, 300);
        QTRY_COMPARE(view.viewport()->width(), 800);
        QCOMPARE(widths(), (QList<int>{400, 200, 200}));
        view.resize(300 + frame, 300);
        QTRY_COMPARE(widths(), (QList<int>{200, 100, 100}));
        view.setColumnWidth(1, 150);
        QCOMPARE(share->drawnWidths(), (QList<int>{200, 150, 100}));
        view.resize(900 + frame, 300);
        QTRY_COMPARE(view.viewport()->width(), 900);
        QCOMPARE(widths(), (QList<int>{400, 300, 200}));
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
