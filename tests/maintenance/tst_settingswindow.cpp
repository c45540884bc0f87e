// The Settings window, offscreen: values changed through its fields and read back from the file,
// every other line of the file (the cipher values, keys of no row, other sections) kept byte for
// byte with its mode, a malformed value refused with the settings file's own message, the alert
// command tried without the window waiting, and the fields reached through the accessibility
// interface by their labels.
#include "app/SettingsEditor.h"
#include "maintenance/SettingsWindow.h"
#include "settings/SettingFile.h"
#include "settings/SettingTable.h"
#include "support/FileContents.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TestStore.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace quorrin;
using settings::Key;
using testsupport::fileBytes;
using testsupport::fileMode;

namespace {

// Lines that no row of the window owns: they must come back as they were.
const QByteArray kForeignLines = "UnknownKey=kept as it is\n"
                                 "; a comment of the administrator's\n";
// ProbeTimeLimit is also a key with a row in the window, so the same name stands under two
// sections. This text has to come last in the file, because the lines after a section header
// belong to that section.
const QByteArray kOtherSection = "\n[Elsewhere]\nProbeTimeLimit=7\n";

QString keyName(Key key)
{
    return settings::name(key);
}

// The file's lines without those of one key.
QList<QByteArray> linesWithout(const QByteArray& file, const QByteArray& key)
{
    // Splitting keeps empty pieces, so blank lines and the final newline count in a comparison:
    // "A=1\nB=2\n" without A gives "B=2" and an empty piece.
    QList<QByteArray> lines;
    for (const QByteArray& line : file.split('\n')) {
        // The '=' is part of the match so that a longer key beginning with the same letters stays
        // in the list. Sections are not looked at: a line of that name is dropped wherever it
        // stands.
        if (!line.startsWith(key + '='))
            lines.append(line);
    }
    return lines;
}

}  // namespace

// QtTest runs init() before each test function and again before each data row, so a row starts
// from a fresh folder and file and depends on no row before it. A function ending in _data fills
// the table for the test of the same name.
class TestSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void changedAndReadBack_data();
    void changedAndReadBack();
    void malformedRefused_data();
    void malformedRefused();
    void accessKeysAndBuddies();
    void alertCommandTried_data();
    void alertCommandTried();
    void throughAccessibility();

private:
    QString m_path;
    QByteArray m_original;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestSettingsWindow::init()
{
    // Assigning the new folder destroys the one of the previous test, and QTemporaryDir removes
    // its directory with it.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_path = m_folder->filePath(QStringLiteral("RemoteServerMonitor.ini"));
    // Kept in memory as the baseline: the tests compare the file's bytes with it after the window
    // has saved, refused or only tried something.
    m_original = testsupport::settingsIni(testsupport::randomCipherSettings(), kForeignLines) + kOtherSection;
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_original);
    file.close();
    // The mode is set explicitly because a new file's mode depends on the umask. A save that put a
    // newly created file in place could leave 0644 under umask 022, which the mode check in
    // changedAndReadBack would show.
    QVERIFY(::chmod(QFile::encodeName(m_path).constData(), 0600) == 0);
}

void TestSettingsWindow::changedAndReadBack_data()
{
    QTest::addColumn<Key>("key");
    QTest::addColumn<QString>("typed");   // a field's text, a choice, or "1"/"0" for a check box
    QTest::addColumn<QString>("stored");  // as the file reads it back

    QTest::newRow("time limit") << Key::ProbeTimeLimit << "120"
                                << "120";
    QTest::newRow("probes at once") << Key::ConcurrentProbes << "4"
                                    << "4";
    QTest::newRow("client") << Key::SshClient << "openssh"
                            << "openssh";
    QTest::newRow("tray off") << Key::TrayIcon << "0"
                              << "0";
    QTest::newRow("close to tray") << Key::CloseToTray << "1"
                                   << "1";
    QTest::newRow("key file") << Key::KeyFile << "/root/.ssh/id_ed25519"
                              << "/root/.ssh/id_ed25519";
    // In an INI file QSettings takes a bare comma as a list separator and double quotes as
    // delimiters, so this text comes back whole only if it was quoted and escaped when written.
    QTest::newRow("command with comma") << Key::AlertCommand << "/opt/alert, \"now\""
                                        << "/opt/alert, \"now\"";
    QTest::newRow("history days") << Key::HistoryDays << "30"
                                  << "30";
    // The stored column differs from the typed one here: an emptied field reads back as the row's
    // default, not as an empty text.
    QTest::newRow("empty plink: default") << Key::PlinkProgram << ""
                                          << "plink";
}

void TestSettingsWindow::changedAndReadBack()
{
    QFETCH(Key, key);
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    maintenance::SettingsWindow window(m_path);
    QVERIFY(window.load());
    window.show();
    QWidget* field = window.field(key);
    QVERIFY(field != nullptr);
    // The widget's type decides how the typed text is entered. A combo box that is not editable
    // ignores a text that matches none of its entries, so the table must give an entry's exact
    // text.
    if (auto* box = qobject_cast<QCheckBox*>(field))
        box->setChecked(typed == QLatin1String("1"));
    else if (auto* choices = qobject_cast<QComboBox*>(field))
        choices->setCurrentText(typed);
    else
        qobject_cast<QLineEdit*>(field)->setText(typed);
    // click() runs the save before it returns, so the result can be checked at once. A dialog's
    // result starts as Rejected (0), so Accepted can only come from this save.
    window.saveButton()->click();
    QCOMPARE(window.result(), int(QDialog::Accepted));

    QSettings file(m_path, QSettings::IniFormat);
    const settings::SettingValues values = settings::readSettingValues(file, settings::kSettings, m_path);
    // The key's number indexes both the table and the values read, so the order of kSettings must
    // follow the order of the Key enumeration.
    const auto row = static_cast<std::size_t>(key);
    QCOMPARE(settings::settingValueText(settings::kSettings[row], values[row]), stored);
    // Every line of another key, of another section and of the cipher stays as it was.
    const QByteArray written = fileBytes(m_path);
    // The key's lines are taken out of both sides, so the comparison holds whether the save
    // rewrote the line or added one. The remaining lines must also keep their order.
    const QByteArray name = keyName(key).toUtf8();
    QCOMPARE(linesWithout(written, name), linesWithout(m_original, name));
    QCOMPARE(fileMode(m_path), 0600U);
}

void TestSettingsWindow::malformedRefused_data()
{
    QTest::addColumn<Key>("key");
    QTest::addColumn<QString>("typed");

    // The keys in this table must have a line edit as their field, since malformedRefused casts to
    // one without checking the result.
    QTest::newRow("letters") << Key::ProbeTimeLimit << "soon";
    QTest::newRow("above the range") << Key::ProbeTimeLimit << "90000";
    QTest::newRow("below the range") << Key::ConcurrentProbes << "0";
    QTest::newRow("sign") << Key::ReuseConnections << "-5";
    QTest::newRow("decimal in a whole") << Key::HistoryDays << "1.5";
}

void TestSettingsWindow::malformedRefused()
{
    QFETCH(Key, key);
    QFETCH(QString, typed);

    // What the program's start says of the same value in the file.
    const QString path = m_folder->filePath(QStringLiteral("malformed.ini"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Built from the same original bytes with one value replaced, so the reader's complaint
        // can only be about that value. The block ends here to close the file and flush it before
        // QSettings reads it.
        file.write(app::SettingsEditor::withValues(m_original, {{keyName(key), typed}}));
    }
    QString expected;
    try {
        QSettings file(path, QSettings::IniFormat);
        // The path passed is that of the window's own file, not of the one being read, so that a
        // message naming the file would be the same in both places.
        settings::readSettingValues(file, settings::kSettings, m_path);
    } catch (const settings::SettingsError& error) {
        expected = error.message();
    }
    // Stays empty if the reader threw nothing; the row would then not be malformed at all, and the
    // comparison below would prove nothing.
    QVERIFY(!expected.isEmpty());

    // Created before the click, so that the message box raised by the refused save is recorded in
    // shown.
    testsupport::RecordingMessageBoxes boxes;
    maintenance::SettingsWindow window(m_path);
    QVERIFY(window.load());
    window.show();
    qobject_cast<QLineEdit*>(window.field(key))->setText(typed);
    window.saveButton()->click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().text, expected);
    // A refusal leaves the window open for a correction and the file untouched, down to the byte.
    QVERIFY(window.isVisible());
    QCOMPARE(fileBytes(m_path), m_original);
}

void TestSettingsWindow::accessKeysAndBuddies()
{
    maintenance::SettingsWindow window(m_path);
    QVERIFY(window.load());
    QSet<QChar> keys;
    QStringList captions;
    for (const QLabel* label : window.findChildren<QLabel*>())
        captions << label->text();
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        captions << button->text();
    for (const QString& caption : std::as_const(captions)) {
        const qsizetype amp = caption.indexOf(QLatin1Char('&'));
        // Skips captions without an access key, and an ampersand at the very end, which has no
        // letter after it to read.
        if (amp < 0 || amp + 1 >= caption.size())
            continue;
        // Access keys ignore case, so they are compared in lower case: for "Time &limit" the
        // ampersand is at 5 and the key is 'l'. When two widgets share a key, Qt treats the
        // shortcut as ambiguous and moves between them instead of activating one.
        const QChar key = caption[amp + 1].toLower();
        QVERIFY2(!keys.contains(key), qPrintable(QStringLiteral("%1 twice, in %2").arg(key).arg(caption)));
        keys.insert(key);
    }
    // Every row of a group has its field, named by a label that is its buddy; no cipher row has.
    for (const settings::SettingDescriptor& descriptor : settings::kSettings) {
        QWidget* field = window.field(descriptor.key);
        if (descriptor.kind == settings::SettingKind::Cipher) {
            QVERIFY(field == nullptr);
            continue;
        }
        QVERIFY2(field != nullptr, descriptor.name.data());
        // The buddy is what makes the label's access key move the focus to this field.
        QCOMPARE(window.label(descriptor.key)->buddy(), field);
        QVERIFY2(window.label(descriptor.key)->text().contains(QLatin1Char('&')), descriptor.name.data());
        QVERIFY(!field->accessibleName().isEmpty());
    }
}

void TestSettingsWindow::alertCommandTried_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("shown");

    QTest::newRow("succeeds") << 0 << true << "ended with status 0: it works.";
    QTest::newRow("fails") << 3 << true << "ended with status 3.";
    // No script is written for this row, so its status is unused.
    QTest::newRow("missing") << 0 << false << "cannot be started";
}

void TestSettingsWindow::alertCommandTried()
{
    QFETCH(int, status);
    QFETCH(bool, present);
    QFETCH(QString, shown);

    const QString arguments = m_folder->filePath(QStringLiteral("arguments"));
    const QString program = m_folder->filePath(QStringLiteral("alert.sh"));
    if (present) {
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes its arguments one per line to the arguments file, then exits with the
        // row's status: for 3 its last line is "exit 3".
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n").arg(arguments).arg(status).toUtf8());
        // Closed before it is run: the text must be flushed, and Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    maintenance::SettingsWindow window(m_path);
    QVERIFY(window.load());
    window.show();
    // Typed but not saved, so the trial has to take the command from the field and not from the
    // file.
    qobject_cast<QLineEdit*>(window.field(Key::AlertCommand))->setText(program);
    window.tryButton()->click();
    // The click has returned before the command has ended: the window waits for nothing.
    QVERIFY(!window.trialResult()->text().contains(shown));
    // Runs the event loop while it polls, which lets the end of the command reach the window.
    QTRY_VERIFY2(window.trialResult()->text().contains(shown), qPrintable(window.trialResult()->text()));
    if (present) {
        // Read only after the result has appeared, when the script has ended and its output is
        // complete. value() gives an empty array for a missing line, so too few arguments fail the
        // comparison instead of going out of bounds.
        const QList<QByteArray> given = fileBytes(arguments).split('\n');
        QCOMPARE(given.value(0), QByteArray("test-alert.invalid"));
        QCOMPARE(given.value(1), QByteArray("status"));
    }
    // Trying saves nothing.
    QCOMPARE(fileBytes(m_path), m_original);
}

void TestSettingsWindow::throughAccessibility()
{
    maintenance::SettingsWindow window(m_path);
    QVERIFY(window.load());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(root != nullptr);
    // The fields and buttons by the names a screen reader says, walked from the window down.
    std::function<QAccessibleInterface*(QAccessibleInterface*, const QString&, QAccessible::Role)> find =
        [&find](QAccessibleInterface* from, const QString& name, QAccessible::Role role) -> QAccessibleInterface* {
        // The role is compared as well as the name, because a label and its field can both carry
        // the same name.
        if (from->role() == role && from->text(QAccessible::Name) == name)
            return from;
        for (int i = 0; i < from->childCount(); ++i) {
            if (QAccessibleInterface* child = from->child(i)) {
                if (QAccessibleInterface* found = find(child, name, role))
                    return found;
            }
        }
        return nullptr;
    };
    const QString label = settings::text(settings::setting(Key::ProbeTimeLimit).label);
    QAccessibleInterface* limit = find(root, label, QAccessible::EditableText);
    QVERIFY2(limit != nullptr, qPrintable(label));
    QVERIFY(limit->editableTextInterface() != nullptr);
    limit->setText(QAccessible::Value, QStringLiteral("75"));
    QAccessibleInterface* save = find(root, QStringLiteral("Save"), QAccessible::Button);
    QVERIFY(save != nullptr);
    // Qt animates a press made through this interface, so the click may come after doAction has
    // returned; hence the polling for the result.
    save->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(window.result(), int(QDialog::Accepted));
    QSettings file(m_path, QSettings::IniFormat);
    // The bare key does not reach into [Elsewhere], whose 7 QSettings would give as
    // Elsewhere/ProbeTimeLimit.
    QCOMPARE(file.value(keyName(Key::ProbeTimeLimit)).toString(), QStringLiteral("75"));
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
