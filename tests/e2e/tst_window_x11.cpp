// The real quorrin-monitor's window on a small screen with large fonts: at 1280x720 and a font
// one and a half times the usual size the drawn window is higher than the screen; it must open
// inside the screen, title bar included, and come back where the user left it after a restart.
// With openbox installed the test runs it on the X server, as a desktop would, so that the
// window has a real frame; without it the window is placed without one.

#include "MonitorProcess.h"
#include "XSession.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using quorrin::e2e::exactName;
using quorrin::e2e::MonitorProcess;
using quorrin::e2e::XSession;

namespace {

const QString kCaption = QStringLiteral("Quorrin Remote Server Monitor v0.3");
constexpr int kWindowMs = 30000;
const QRect kScreen(0, 0, 1280, 720);

// The frame the window manager drew around the window: left, right, top, bottom.
QMargins frameExtents(const XSession& x, quint32 window)
{
    QProcess xprop;
    xprop.setProcessEnvironment(x.environment());
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!xprop.waitForFinished(5000))
        return {};
    const QByteArray out = xprop.readAllStandardOutput();
    const qsizetype equals = out.indexOf('=');
    if (equals < 0)
        return {};
    const QList<QByteArray> parts = out.mid(equals + 1).split(',');
    if (parts.size() != 4)
        return {};
    return QMargins(parts[0].trimmed().toInt(), parts[2].trimmed().toInt(), parts[1].trimmed().toInt(),
                    parts[3].trimmed().toInt());
}

}  // namespace

class TestWindowX11 : public QObject {
    Q_OBJECT

    XSession m_x;
    QProcess m_windowManager;
    QTemporaryDir m_dir;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_x.environmentIn(m_dir.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Fonts one and a half times their size: 144 dots per inch for 96.
        environment.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("144"));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        return environment;
    }

    // The window's frame on the screen, once it has been placed.
    QRect frameOf(quint32 window)
    {
        std::optional<QRect> client;
        // The window is fitted again once the window manager has framed it.
        QTest::qWait(1000);
        client = m_x.windowGeometry(window);
        if (!client)
            return {};
        return client->marginsAdded(frameExtents(m_x, window));
    }

private slots:
    void initTestCase()
    {
        const QString missing = XSession::missingRequirement();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        for (const char* program : {"xprop", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                QSKIP("the window test needs xprop and xwininfo (x11-utils)");
        }
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_x.start(QSize(kScreen.width(), kScreen.height())), qPrintable(m_x.errorString()));
        if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            m_windowManager.setProcessEnvironment(m_x.environment());
            m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            QVERIFY(m_windowManager.waitForStarted(5000));
            QTest::qWait(1000);
        } else {
            qInfo("openbox is not installed: the window is placed without a window manager");
        }
    }

    void cleanupTestCase()
    {
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            if (!m_windowManager.waitForFinished(5000))
                m_windowManager.kill();
        }
    }

    void opensInsideTheScreenAndComesBackWhereItWasLeft()
    {
        MonitorProcess program(m_dir.filePath(QStringLiteral("work")), [this] { return environment(); });
        QVERIFY(program.store({QStringLiteral("init")}));
        QVERIFY(program.start());
        quint32 window = m_x.waitForWindow(exactName(kCaption), kWindowMs);
        QVERIFY2(window != 0, qPrintable(program.exitText()));
        const QRect first = frameOf(window);
        QVERIFY2(
            kScreen.contains(first),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(first.x()).arg(first.y()).arg(first.width()).arg(first.height())));
        // The drawn window is 1020 pixels high at this font: it was shrunk, not cut.
        QVERIFY(first.height() > 600);

        // Moved and made smaller by the user, then closed.
        QProcess xdotool;
        xdotool.setProcessEnvironment(m_x.environment());
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("windowsize"), QString::number(window), QStringLiteral("700"),
                       QStringLiteral("500"), QStringLiteral("windowmove"), QString::number(window),
                       QStringLiteral("200"), QStringLiteral("150")});
        QVERIFY(xdotool.waitForFinished(5000));
        QTest::qWait(500);
        const std::optional<QRect> moved = m_x.windowGeometry(window);
        QVERIFY(moved);
        QCOMPARE(moved->size(), QSize(700, 500));
        QVERIFY(m_x.requestClose(window));
        QVERIFY2(program.endedWithStatusZero(kWindowMs), qPrintable(program.exitText()));
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("state/Quorrin/windows.json"))));

        // Started again: the same size at the same place.
        QVERIFY(program.start());
        window = m_x.waitForWindow(exactName(kCaption), kWindowMs);
        QVERIFY2(window != 0, qPrintable(program.exitText()));
        QTest::qWait(1000);
        const std::optional<QRect> again = m_x.windowGeometry(window);
        QVERIFY(again);
        QCOMPARE(*again, *moved);
        QVERIFY(m_x.requestClose(window));
        QVERIFY2(program.endedWithStatusZero(kWindowMs), qPrintable(program.exitText()));
    }
};

QTEST_GUILESS_MAIN(TestWindowX11)
#include "tst_window_x11.moc"
