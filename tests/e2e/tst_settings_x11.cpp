// The real quorrin-monitor's Settings window as a screen reader user meets it: opened from the
// monitor window by its access key, walked through the accessibility bus (AT-SPI, Qt's bridge on
// a private session bus), every field labelled and named by its label, and every field reached
// by Tab with
// the screen reader told where the focus is; Escape closes it. On Xvfb, under openbox when it is
// installed, with keys typed through xdotool.

#include "AccessibilityBus.h"
#include "MonitorProcess.h"
#include "XSession.h"
#include "settings/SettingTable.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using quorrin::e2e::AccessibilityBus;
using quorrin::e2e::AccessibleProgram;
using quorrin::e2e::exactName;
using quorrin::e2e::MonitorProcess;
using quorrin::e2e::XSession;
namespace settings = quorrin::settings;

namespace {

const QString kCaption = QStringLiteral("Quorrin Remote Server Monitor v0.3");
constexpr int kWindowMs = 30000;

// The roles of the Settings window's fields as AT-SPI names them.
const QSet<QString> kFieldRoles{QStringLiteral("text"), QStringLiteral("check box"), QStringLiteral("combo box")};

// The words of every field's label, from the settings' table: every row the window shows.
QSet<QString> fieldLabels()
{
    QSet<QString> labels;
    for (const settings::SettingDescriptor& descriptor : settings::kSettings) {
        if (descriptor.kind == settings::SettingKind::Cipher)
            continue;
        labels << (descriptor.label.empty() ? settings::text(descriptor.name) : settings::text(descriptor.label));
    }
    return labels;
}

}  // namespace

class TestSettingsX11 : public QObject {
    Q_OBJECT

    XSession m_x;
    QProcess m_windowManager;
    QTemporaryDir m_dir;
    QString m_missing;

    QProcessEnvironment environment(const QString& bus) const
    {
        QProcessEnvironment environment = m_x.environmentIn(m_dir.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        // Qt's bridge waits for a screen reader to say it runs; this test reads without one.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return environment;
    }

private slots:
    void initTestCase()
    {
        quorrin::e2e::registerAccessibilityTypes();
        m_missing = XSession::missingRequirement();
        if (m_missing.isEmpty())
            m_missing = AccessibilityBus::missingRequirement();
        if (!m_missing.isEmpty())
            return;
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_x.start(QSize(1280, 1024)), qPrintable(m_x.errorString()));
        if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            m_windowManager.setProcessEnvironment(m_x.environment());
            m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            QVERIFY(m_windowManager.waitForStarted(5000));
            QTest::qWait(1000);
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

    void everyFieldNamedByItsLabelAndReachedByTab()
    {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(m_missing));
        AccessibilityBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        MonitorProcess monitor(m_dir.filePath(QStringLiteral("work")), [&] { return environment(bus.address()); });
        QVERIFY(monitor.store({QStringLiteral("init")}));
        QVERIFY(monitor.start());
        const quint32 mainWindow = m_x.waitForWindow(exactName(kCaption), kWindowMs);
        QVERIFY2(mainWindow != 0, qPrintable(monitor.exitText()));
        const std::optional<AccessibleProgram> found = bus.waitForProgram(monitor.pid(), kWindowMs);
        QVERIFY2(found, qPrintable(monitor.exitText()));
        const AccessibleProgram& program = *found;

        // Se&ttings... in the menu bar, by its access key.
        QVERIFY(m_x.focus(mainWindow));
        QVERIFY(m_x.waitForFocus(mainWindow, kWindowMs));
        QVERIFY(m_x.typeKeys({QStringLiteral("alt+t")}));
        const QString dialog = program.waitForWindow(QStringLiteral("dialog"), QStringLiteral("Settings"), kWindowMs);
        QVERIFY2(!dialog.isEmpty(), qPrintable(monitor.exitText()));

        // Every field, each labelled by its label (a buddy; its group's box labels it too) and
        // named by the label's words; a list box, which Qt's bridge names by its value, by its
        // label alone.
        const QSet<QString> labels = fieldLabels();
        QHash<QString, QString> fields;  // path -> the label's words
        for (const QString& object : program.descendants(dialog)) {
            const QString role = program.roleName(object);
            if (!kFieldRoles.contains(role))
                continue;
            QStringList labelled = program.labelledBy(object);
            // A label without a free letter of its own takes its access key behind it: "(G)".
            static const QRegularExpression accessKey(QStringLiteral(" \\([A-Z0-9]\\)$"));
            for (QString& name : labelled)
                name.remove(accessKey);
            const auto label = std::find_if(labelled.begin(), labelled.end(),
                                            [&](const QString& name) { return labels.contains(name); });
            QVERIFY2(label != labelled.end(),
                     qPrintable(program.name(object) + QStringLiteral(": ") + labelled.join(QStringLiteral(", "))));
            if (role != QLatin1String("combo box"))
                QCOMPARE(program.name(object), *label);
            fields.insert(object, *label);
        }
        QSet<QString> named;
        for (const QString& name : std::as_const(fields))
            named << name;
        QCOMPARE(fields.size(), labels.size());
        QCOMPARE(named, labels);

        // Tab from field to field: the screen reader is told the focus at each, and each field is
        // reached once the focus has gone round.
        const quint32 settingsWindow = m_x.waitForWindow(exactName(QStringLiteral("Settings")), kWindowMs);
        QVERIFY(settingsWindow != 0);
        QVERIFY(m_x.waitForFocus(settingsWindow, kWindowMs));
        QSet<QString> reached;
        const int presses = int(fields.size()) + 8;  // the fields, Browse, Try, Save and Cancel
        for (int press = 0; press < presses; ++press) {
            QVERIFY(m_x.typeKeys({QStringLiteral("Tab")}));
            QTest::qWait(100);
            for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
                if (program.focused(field.key()))
                    reached << field.value();
            }
        }
        QCOMPARE(reached, labels);

        QVERIFY(m_x.typeKeys({QStringLiteral("Escape")}));
        QVERIFY(m_x.waitForWindowGone(settingsWindow, kWindowMs));
        QVERIFY(m_x.requestClose(mainWindow));
        QVERIFY2(monitor.endedWithStatusZero(kWindowMs), qPrintable(monitor.exitText()));
    }
};

QTEST_GUILESS_MAIN(TestSettingsX11)
#include "tst_settings_x11.moc"
