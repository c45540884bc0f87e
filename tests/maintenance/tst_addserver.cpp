// The server editor dialog: both modes, the typed-key filters, the required fields, Accept with
// its store, duplicate and other refusals, Cancel, and the verification login it starts (its
// window's results against real servers: tst_verification).

#include "MaintenanceFixture.h"

#include "maintenance/EditorRules.h"
#include "maintenance/ServerVerification.h"
#include "maintenance/VerificationWindow.h"
#include "remote/Invocations.h"
#include "remote/ProbeCommands.h"
#include "store/Cipher.h"
#include "store/LoginCredentials.h"
#include "support/SshServers.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <sqlite3.h>

using namespace quorrin;
using maintenance::AddServer;
using maintenance::keyLoginNote;
using maintenance::VerificationWindow;
using maintenancetest::Fixture;
using maintenancetest::modalEditor;

class TestAddServer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadedDialog_data();
    void loadedDialog();
    void typedKeys_data();
    void typedKeys();
    void pastedTextIsNotFiltered();
    void checkRequired_data();
    void checkRequired();
    void duplicateRefusedThenRenamed();
    void editWithoutChanges();
    void shortFormPassword();
    void cancel_data();
    void cancel();
    void renameInEditMode();
    void passwordRefusals_data();
    void passwordRefusals();
    void destinationRefusals_data();
    void destinationRefusals();
    void keyServerVerificationLogsInByKey_data();
    void keyServerVerificationLogsInByKey();
    void storeFailure();
    void unreadableStoredPassword_data();
    void unreadableStoredPassword();
    void editOfRemovedServer();
    void verificationLoginNotStarted();

private:
    std::unique_ptr<AddServer> editor();
    // An editor prepared for a new server (no domain given) or for editing that one, and shown
    // unless asked not to; null, with the failure recorded, when it was not ready.
    std::unique_ptr<AddServer> readyEditor(const QString& editing = QString(), bool shown = true);
    // One box was shown, a critical one, whose text holds words.
    void verifyOneCriticalBox(const QString& words);
    // The editor is still open with its record pending, and the store holds count records.
    void verifyStillPending(AddServer& dialog, int count);
    void storeRawPassword(const QString& domain, const QByteArray& stored);
    // The one verification window open now, or nullptr.
    static VerificationWindow* verificationWindow();

    // Replaced in init() and dropped in cleanup(). The dialogs are locals of the test functions,
    // so they are gone before the settings and the store file they were made with.
    std::unique_ptr<Fixture> m_fixture;
    QStringList m_selected;  // what Accept handed to the maintenance window, in order
};

// Runs before each test function and again before each data row, so no record, box or recorded
// plink start carries over from one row to the next. If the fixture is not valid, the failure
// recorded here makes Qt Test skip the test function.
void TestAddServer::init()
{
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->isValid());
    m_selected.clear();
}

// A verification window outlives the dialog whose Accept opened it. One left behind would be found
// by verificationWindow() in the next test, which would then look at the wrong login.
void TestAddServer::cleanup()
{
    while (VerificationWindow* window = verificationWindow())
        delete window;
    m_fixture.reset();
}

// Makes a dialog that is neither prepared nor shown. Its callback does no more than append the
// domain to m_selected, so that list tells both whether and how often Accept got as far as calling
// it.
std::unique_ptr<AddServer> TestAddServer::editor()
{
    return std::make_unique<AddServer>(m_fixture->settings(), m_fixture->storeFile(),
                                       [this](const QString& domain) { m_selected.append(domain); });
}

VerificationWindow* TestAddServer::verificationWindow()
{
    // The dialogs have no slot through which a test could ask for the window, so it is searched
    // for by type. Hidden top level widgets are in this list too, and the first match wins; with
    // several windows open the choice between them would be arbitrary.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<VerificationWindow*>(widget))
            return window;
    }
    return nullptr;
}

// An empty string chooses Add mode, so a server with an empty domain cannot be asked for here.
// Callers must check the result with QVERIFY before use: the failure recorded inside does not end
// the calling test by itself.
std::unique_ptr<AddServer> TestAddServer::readyEditor(const QString& editing, bool shown)
{
    auto dialog = editor();
    const AddServer::Prepared prepared = editing.isEmpty() ? dialog->prepareForAdd() : dialog->prepareForEdit(editing);
    // QCOMPARE leaves the function with a plain return, which does not compile where a value has
    // to be returned. Calling qCompare() directly records the same failure and lets this function
    // return null.
    if (!QTest::qCompare(prepared, AddServer::Prepared::Ready, "prepared", "AddServer::Prepared::Ready", __FILE__,
                         __LINE__))
        return nullptr;
    // Clicks and text sent straight to the widgets work on a hidden dialog as well. Tests that
    // look at isVisible(), of the dialog or of the password note inside it, need it shown, since a
    // child of a hidden window never counts as visible.
    if (shown)
        dialog->show();
    return dialog;
}

// The size is compared first, so first() is not reached on an empty list. It counts all boxes
// since init(), so an unexpected earlier box fails the check as well. A failure here returns from
// this helper alone; the calling test goes on.
void TestAddServer::verifyOneCriticalBox(const QString& words)
{
    QCOMPARE(m_fixture->boxes->shown.size(), 1);
    QCOMPARE(m_fixture->boxes->shown.first().style, int(ui::MessageStyle::Critical));
    QVERIFY2(m_fixture->boxes->shown.first().text.contains(words), qPrintable(m_fixture->boxes->shown.first().text));
}

// A refusal must keep both the window and its unfinished record, because the user may correct a
// field and press Accept again. duplicateRefusedThenRenamed() and storeFailure() do just that with
// the same dialog.
void TestAddServer::verifyStillPending(AddServer& dialog, int count)
{
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.servers().isPending());
    QCOMPARE(m_fixture->store->count(), count);
}

// Writes the given bytes as the password without enciphering them first, which the editor itself
// would not do. That is how a test gets a stored password that cannot be read back. Host and port
// are left unset.
void TestAddServer::storeRawPassword(const QString& domain, const QByteArray& stored)
{
    store::ServerCursor cursor(m_fixture->storeFile());
    cursor.open();
    // AddNew() begins the record, the writes fill it and Update() stores it, so the order matters.
    // The cursor is a local and is gone before the test opens the editor on the same file.
    cursor.AddNew();
    cursor.write(store::Field::Domain, domain);
    cursor.write(store::Field::ServerPassword, stored);
    cursor.Update();
}

void TestAddServer::loadedDialog_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("acceptCaption");
    // The captions carry their "&", the mark of the shortcut key, because QPushButton::text()
    // returns the text with it.
    QTest::newRow("Add") << false << "Add Server"
                         << "&Add Server";
    QTest::newRow("Edit") << true << "Edit Server"
                          << "&Accept Changes";
}

void TestAddServer::loadedDialog()
{
    QFETCH(bool, edit);
    QFETCH(QString, title);
    QFETCH(QString, acceptCaption);
    // The record exists in both rows. In the Add row it proves that a dialog for a new server
    // starts with empty boxes and takes nothing from a server already stored.
    m_fixture->store->addServer(QStringLiteral("alpha"), QStringLiteral("a.example"), QStringLiteral("2022"),
                                QStringLiteral("pw"));
    const auto dialog = readyEditor(edit ? QStringLiteral("alpha") : QString());
    QVERIFY(dialog);

    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->addButton()->text(), acceptCaption);
    QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("&Cancel"));
    QVERIFY(dialog->addButton()->isDefault());
    QCOMPARE(dialog->addButton()->isEnabled(), edit);  // Edit starts from a record with both fields
    QCOMPARE(dialog->domainBox()->text(), edit ? QStringLiteral("alpha") : QString());
    QCOMPARE(dialog->serverHostBox()->text(), edit ? QStringLiteral("a.example") : QString());
    QCOMPARE(dialog->sshPortBox()->text(), edit ? QStringLiteral("2022") : QString());
    QCOMPARE(dialog->passwordBox()->text(), edit ? QStringLiteral("pw") : QString());
    QCOMPARE(dialog->passwordBox()->echoMode(), QLineEdit::Password);
    // An empty password field says that the server logs in by key.
    QCOMPARE(dialog->passwordNote()->isHidden(), edit);
    if (!edit)
        QCOMPARE(dialog->passwordNote()->text(), keyLoginNote());
    // Expected sizes go through the same twips helpers as positions do, not through written-out
    // pixel counts, so the comparison follows whatever scale those helpers apply on the machine
    // running the test.
    QCOMPARE(dialog->size(), QSize(ui::fromTwips(8655), ui::fromTwips(4605)));
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());  // a fixed border
    // The hint is two flags in one, minimize and maximize, so a zero result means that neither
    // button is offered.
    QVERIFY(!(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(dialog->domainBox()->geometry(), ui::rectFromTwips(2640, 360, 5655, 405));
    QCOMPARE(dialog->passwordBox()->geometry(), ui::rectFromTwips(2640, 2160, 3135, 420));
    QCOMPARE(dialog->addButton()->geometry(), ui::rectFromTwips(6360, 2160, 1695, 615));
    // The application font's family, at the size drawn grown with the application font.
    QCOMPARE(dialog->domainBox()->font().family(), QApplication::font().family());
    QCOMPARE(dialog->domainBox()->font().pointSizeF(), ui::TwipsScale::application().pointSize(13.5));
    QCOMPARE(dialog->addButton()->font().pointSizeF(), QApplication::font().pointSizeF());
    QVERIFY(dialog->addButton()->font().bold());
    QCOMPARE(dialog->focusWidget(), dialog->domainBox());

    QCOMPARE(dialog->notificationsFrame()->title(), QStringLiteral("SMS Notifications"));
    // findChildren() returns the boxes in the order in which they became children of the frame.
    // The caption list below therefore checks that order along with the texts.
    const QList<QCheckBox*> checks = dialog->notificationsFrame()->findChildren<QCheckBox*>();
    QStringList captions;
    for (const QCheckBox* check : checks) {
        captions << check->text();
        QVERIFY(!check->isEnabled());
        QVERIFY(!check->isChecked());
    }
    QCOMPARE(captions, (QStringList{"Online/Offline", "RAID Dirty", "Backup Failure"}));

    const QList<QWidget*> order{dialog->domainBox(),   dialog->serverHostBox(), dialog->sshPortBox(),
                                dialog->passwordBox(), dialog->addButton(),     dialog->cancelButton()};
    QList<QWidget*> chain;
    // The focus chain is a ring through the widgets of the window, among them labels, disabled
    // boxes and the dialog itself. The walk starts at the domain box, keeps what the Tab key would
    // stop at, and ends when it is back at the start.
    QWidget* next = order.first();
    do {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && !next->isHidden())
            chain.append(next);
        next = next->nextInFocusChain();
    } while (next != order.first());
    // In Add mode the walk yields domain, host, port, password, Cancel. Putting the Accept button
    // in at index 4 moves Cancel to 5 and gives the same six entries as in Edit mode, so one
    // expected order serves both.
    if (!edit)
        chain.insert(4, dialog->addButton());  // disabled in Add mode until the required fields are filled
    QCOMPARE(chain, order);
}

void TestAddServer::typedKeys_data()
{
    // Holds the object name of a line edit, which typedKeys() looks up with findChild(). Renaming
    // a box in the dialog breaks these rows.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("domain: spaces dropped, lower case") << "DomainBox"
                                                        << "My Server"
                                                        << "myserver";
    QTest::newRow("host: spaces dropped, lower case") << "ServerHostBox"
                                                      << "My Server.Example"
                                                      << "myserver.example";
    // "\b" reaches the box as the Backspace key. "A" and "B" become "ab", Backspace takes the "b"
    // away and "c" follows, which gives "ac". A filter that swallowed Backspace would leave "abc".
    QTest::newRow("domain: Backspace passes") << "DomainBox"
                                              << "AB\bc"
                                              << "ac";
    QTest::newRow("domain: at most 50") << "DomainBox" << QString(60, QLatin1Char('x'))
                                        << QString(50, QLatin1Char('x'));
    // The "a" is dropped and typing goes on after it, so "22a0" ends as "220" and not as "22".
    QTest::newRow("port: digits only") << "SSHPortBox"
                                       << "22a0"
                                       << "220";
    QTest::newRow("port: Backspace passes") << "SSHPortBox"
                                            << "12\b3"
                                            << "13";
    QTest::newRow("port: at most 5") << "SSHPortBox"
                                     << "1234567"
                                     << "12345";
    QTest::newRow("password: unfiltered") << "PasswordBox"
                                          << "My Pa$$ #1"
                                          << "My Pa$$ #1";
    // The limit applies to typed keys. passwordRefusals() puts 78 characters into the same box by
    // another route, and there Accept has to refuse them.
    QTest::newRow("password: at most 77 typed")
        << "PasswordBox" << QString(80, QLatin1Char('p')) << QString(77, QLatin1Char('p'));
}

void TestAddServer::typedKeys()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    const auto dialog = readyEditor();
    QVERIFY(dialog);
    auto* target = dialog->findChild<QLineEdit*>(box);
    QVERIFY(target != nullptr);

    // keyClicks() sends one key press and release per character, so each character meets the
    // filter separately, as with a real keyboard.
    QTest::keyClicks(target, typed);
    QCOMPARE(target->text(), shown);
}

// QLineEdit::insert() changes the text without any key event, much as a paste does, so the key
// filter never sees it. Other tests use insert() to bring in values that typing would alter, and
// such values have to be judged when Accept is pressed.
void TestAddServer::pastedTextIsNotFiltered()
{
    const auto dialog = readyEditor(QString(), /*shown=*/false);
    QVERIFY(dialog);
    dialog->domainBox()->insert(QStringLiteral("My Server"));
    dialog->sshPortBox()->insert(QStringLiteral("2a"));
    QCOMPARE(dialog->domainBox()->text(), QStringLiteral("My Server"));
    QCOMPARE(dialog->sshPortBox()->text(), QStringLiteral("2a"));
}

void TestAddServer::checkRequired_data()
{
    // What decides is whether the domain holds anything besides spaces: "  a " enables Accept, "
    // " does not. The password column varies to show that it has no say.
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("both") << "alpha"
                          << "pw" << true;
    QTest::newRow("domain of spaces only") << "   "
                                           << "pw" << false;
    QTest::newRow("domain with spaces around") << "  a "
                                               << "pw" << true;
    QTest::newRow("no domain") << ""
                               << "pw" << false;
    // No password: a server that logs in by key.
    QTest::newRow("no password") << "alpha"
                                 << "" << true;
    QTest::newRow("password of one space") << "alpha"
                                           << " " << true;
}

void TestAddServer::checkRequired()
{
    QFETCH(QString, domain);
    QFETCH(QString, password);
    QFETCH(bool, enabled);
    const auto dialog = readyEditor();
    QVERIFY(dialog);

    // Inserted, not typed, because the key filter would drop the spaces that several rows are
    // about.
    dialog->domainBox()->insert(domain);
    dialog->passwordBox()->insert(password);
    QCOMPARE(dialog->addButton()->isEnabled(), enabled);
    // Host and port play no part.
    QTest::keyClicks(dialog->serverHostBox(), QStringLiteral("h"));
    // Host and port come after the first check, so a rule that wrongly looked at them would show
    // up as a change of the button's state. "h" and "22" are also valid, so the rows with an
    // enabled button can go on to store a record.
    QTest::keyClicks(dialog->sshPortBox(), QStringLiteral("22"));
    QCOMPARE(dialog->addButton()->isEnabled(), enabled);
    // A disabled Accept stores nothing, whether clicked or pressed with Enter.
    QTest::keyClick(dialog->domainBox(), Qt::Key_Return);
    // The store starts empty, so the count alone tells whether Enter got through. Return in a line
    // edit presses the dialog's default button, and a disabled default button ignores it.
    QCOMPARE(m_fixture->store->count(), enabled ? 1 : 0);
}

void TestAddServer::duplicateRefusedThenRenamed()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("other"));
    // Kept to prove that the refused Add left the password of the existing server as it was, and
    // did not write the new one over it.
    const store::ServerRecord existing = m_fixture->store->record(QStringLiteral("alpha"));
    const auto dialog = readyEditor();
    QVERIFY(dialog);
    const QString password = QStringLiteral("S3cr#t pw");
    QTest::keyClicks(dialog->domainBox(), QStringLiteral("alpha"));
    QTest::keyClicks(dialog->passwordBox(), password);

    // click() returns after Accept has finished, since the message box is answered by the recorder
    // and does not wait for a user.
    dialog->addButton()->click();

    QCOMPARE(m_fixture->boxes->shown.size(), 1);
    QCOMPARE(m_fixture->boxes->shown.first().style, int(ui::MessageStyle::Critical));
    QCOMPARE(m_fixture->boxes->shown.first().text, QStringLiteral("Duplicate Domain of Server Hostname!"));
    QCOMPARE(m_fixture->boxes->shown.first().title, QString());
    QVERIFY(dialog->isVisible());
    // The callback has already run although nothing was stored: Accept reports the domain before
    // the store turns the duplicate down. Refusals of a password come earlier, and there the list
    // stays empty.
    QCOMPARE(m_selected, QStringList{"alpha"});
    QCOMPARE(m_fixture->store->count(), 1);
    QCOMPARE(m_fixture->store->record(QStringLiteral("alpha")).serverPassword, existing.serverPassword);
    QCOMPARE(dialog->domainBox()->text(), QStringLiteral("alpha"));
    QCOMPARE(dialog->passwordBox()->text(), password);
    QVERIFY(dialog->servers().isPending());

    // Renamed, the same pending record is stored.
    dialog->domainBox()->selectAll();
    // Typed over the selected text, "Beta" passes the key filter and becomes "beta", the name
    // looked up in the store below.
    QTest::keyClicks(dialog->domainBox(), QStringLiteral("Beta"));
    QTest::keyClick(dialog->passwordBox(), Qt::Key_Return);  // Enter presses Accept

    // Still the one box from the refusal, so the second Accept raised none.
    QCOMPARE(m_fixture->boxes->shown.size(), 1);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(m_selected, (QStringList{"alpha", "beta"}));
    QCOMPARE(m_fixture->store->count(), 2);
    const store::ServerRecord stored = m_fixture->store->record(QStringLiteral("beta"));
    // The stored form has as many codes as the password has characters, here 9 for "S3cr#t pw".
    // The "#" is not at the start and plink gets the password unchanged; shortFormPassword()
    // covers one that begins with it.
    QCOMPARE(stored.serverPassword.size(), password.size());
    QCOMPARE(store::decipher(stored.serverPassword, m_fixture->settings().cipher), std::optional<QString>(password));
    QVERIFY(stored.serverHost.isEmpty());
    QVERIFY(stored.sshPort.isEmpty());
    QVERIFY(stored.raidStatus.isEmpty());

    // The verification login: plink hidden, to the Domain on port 22, the password only through
    // the channel; no terminal.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->plinkArguments().has_value(), 10000);
    const QStringList arguments = *m_fixture->plinkArguments();
    // The six are "-P", "22", "-pwfile", the file for the password, the login and the probe
    // command. The file at index 3 is not compared with a fixed name; that it delivers the right
    // password is checked through plinkPassword().
    QCOMPARE(arguments.size(), 6);
    QCOMPARE(arguments.mid(0, 3), (QStringList{"-P", "22", "-pwfile"}));
    QCOMPARE(arguments.at(4), QStringLiteral("root@beta"));
    QCOMPARE(arguments.at(5), QString::fromLatin1(remote::kVerificationProbeCommand));
    // Other processes on a machine can commonly read a program's command line, so the password may
    // not appear in any argument, not even as part of one.
    for (const QString& argument : arguments)
        QVERIFY(!argument.contains(password));
    QCOMPARE(m_fixture->plinkPassword(), std::optional<QString>(password));
    QVERIFY(!m_fixture->terminalArguments().has_value());
    QVERIFY(verificationWindow() != nullptr);
}

void TestAddServer::editWithoutChanges()
{
    // The status spans two lines and is not among the fields the editor lets the user change, so
    // saving has to carry it over exactly.
    const QString raid = QStringLiteral("Personalities : [raid1]\nmd0 : active raid1 sdb1[1] sda1[0]\n");
    m_fixture->store->addServer(QStringLiteral("alpha"), QStringLiteral("10.0.0.7"), QStringLiteral("2200"),
                                QStringLiteral("pässwörd"), raid);
    const store::ServerRecord before = m_fixture->store->record(QStringLiteral("alpha"));
    const auto dialog = readyEditor(QStringLiteral("alpha"));
    QVERIFY(dialog);
    QCOMPARE(dialog->passwordBox()->text(), QStringLiteral("pässwörd"));

    dialog->addButton()->click();

    QVERIFY(m_fixture->boxes->shown.isEmpty());
    QVERIFY(!dialog->isVisible());
    QCOMPARE(m_selected, QStringList{"alpha"});
    QCOMPARE(m_fixture->store->count(), 1);
    const store::ServerRecord after = m_fixture->store->record(QStringLiteral("alpha"));
    // Compares the stored bytes, not the deciphered text: saving an untouched password, here with
    // letters outside ASCII, must leave the same bytes behind.
    QCOMPARE(after.serverPassword, before.serverPassword);
    QCOMPARE(after.serverHost, before.serverHost);
    QCOMPARE(after.sshPort, before.sshPort);
    QCOMPARE(after.raidStatus, raid);

    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->plinkArguments().has_value(), 10000);
    // This record has its own port and host, and they take the place of port 22 and the domain,
    // which the login falls back to when the boxes are empty.
    QCOMPARE(m_fixture->plinkArguments()->mid(0, 2), (QStringList{"-P", "2200"}));
    QCOMPARE(m_fixture->plinkArguments()->at(4), QStringLiteral("root@10.0.0.7"));
    QCOMPARE(m_fixture->plinkPassword(), std::optional<QString>(QStringLiteral("pässwörd")));
}

// A password that starts with "#" stands for a longer one. The editor and the store keep the short
// form, and the expansion happens on the way to plink; were the long form stored, the editor would
// show something the user never typed.
void TestAddServer::shortFormPassword()
{
    m_fixture->store->addServer(QStringLiteral("hash"), QString(), QString(), QStringLiteral("#abc"));
    const auto dialog = readyEditor(QStringLiteral("hash"), /*shown=*/false);
    QVERIFY(dialog);
    QCOMPARE(dialog->passwordBox()->text(), QStringLiteral("#abc"));  // shown as typed, not expanded

    dialog->addButton()->click();

    QCOMPARE(
        store::decipher(m_fixture->store->record(QStringLiteral("hash")).serverPassword, m_fixture->settings().cipher),
        std::optional<QString>(QStringLiteral("#abc")));
    const store::CipherSettings& cipher = m_fixture->settings().cipher;
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->plinkPassword().has_value(), 10000);
    // The "#" itself is dropped and the rest goes between the two settings, so "#abc" becomes the
    // prefix, "abc" and the suffix.
    QCOMPARE(*m_fixture->plinkPassword(),
             QString::fromLatin1(cipher.passwordPrefix) + QStringLiteral("abc")
                 + QString::fromLatin1(cipher.passwordSuffix));
}

void TestAddServer::cancel_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("how");
    // Two modes times three ways out make six rows, named like "Edit, Esc". Each way reaches the
    // dialog by a different path, so all of them have to discard the pending record.
    for (const bool edit : {false, true}) {
        for (const char* how : {"Cancel", "Esc", "close box"})
            QTest::addRow("%s, %s", edit ? "Edit" : "Add", how) << edit << QString::fromLatin1(how);
    }
}

void TestAddServer::cancel()
{
    QFETCH(bool, edit);
    QFETCH(QString, how);
    m_fixture->store->addServer(QStringLiteral("alpha"), QStringLiteral("a.example"), QString(), QStringLiteral("pw"));
    const store::ServerRecord before = m_fixture->store->record(QStringLiteral("alpha"));
    const auto dialog = readyEditor(edit ? QStringLiteral("alpha") : QString());
    QVERIFY(dialog);
    if (!edit)
        QTest::keyClicks(dialog->domainBox(), QStringLiteral("beta"));
    QTest::keyClicks(dialog->serverHostBox(), QStringLiteral("changed"));
    QTest::keyClicks(dialog->passwordBox(), QStringLiteral("new"));

    // The button is clicked, Esc goes to a box that has to pass it on to the dialog, and close()
    // sends the close event that the window's own close box would send.
    if (how == QLatin1String("Cancel"))
        dialog->cancelButton()->click();
    else if (how == QLatin1String("Esc"))
        QTest::keyClick(dialog->serverHostBox(), Qt::Key_Escape);
    else
        dialog->close();

    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->stored());
    // The record begun when the dialog was prepared must be given up, not merely left unsaved.
    // Together with the empty m_selected this shows that closing goes nowhere near the steps of
    // Accept.
    QVERIFY(!dialog->servers().isPending());
    QVERIFY(m_selected.isEmpty());
    QCOMPARE(m_fixture->store->count(), 1);
    const store::ServerRecord after = m_fixture->store->record(QStringLiteral("alpha"));
    QCOMPARE(after.serverHost, before.serverHost);
    QCOMPARE(after.serverPassword, before.serverPassword);
    QVERIFY(m_fixture->boxes->shown.isEmpty());
}

// Changes the domain, which is the name the record is looked up by, and checks that the same
// record goes on under the new name with its port and RAID status.
void TestAddServer::renameInEditMode()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QStringLiteral("2022"), QStringLiteral("pw"),
                                QStringLiteral("md0 : active"));
    const auto dialog = readyEditor(QStringLiteral("alpha"), /*shown=*/false);
    QVERIFY(dialog);
    dialog->domainBox()->selectAll();
    QTest::keyClicks(dialog->domainBox(), QStringLiteral("gamma"));

    dialog->addButton()->click();

    QCOMPARE(m_selected, QStringList{"gamma"});
    // A count of one tells a rename from a copy. For the old name record() gives back a record
    // with an empty domain, which is how a missing server shows.
    QCOMPARE(m_fixture->store->count(), 1);
    QVERIFY(m_fixture->store->record(QStringLiteral("alpha")).domain.isEmpty());
    const store::ServerRecord renamed = m_fixture->store->record(QStringLiteral("gamma"));
    QCOMPARE(renamed.sshPort, QStringLiteral("2022"));
    QCOMPARE(renamed.raidStatus, QStringLiteral("md0 : active"));
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->plinkArguments().has_value(), 10000);
    // No host is stored, so the login goes to the domain, and it must be the new one.
    QCOMPARE(m_fixture->plinkArguments()->at(4), QStringLiteral("root@gamma"));
}

void TestAddServer::passwordRefusals_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("reason");  // empty: stored

    // One character over the limit; the "77 characters" row below stands right on it and is
    // stored.
    QTest::newRow("78 characters") << QString(78, QLatin1Char('a')) << "at most 77 characters";
    QTest::newRow("line feed") << "pass\nword"
                               << "line break";
    QTest::newRow("carriage return") << "pass\rword"
                                     << "line break";
    // Joined from parts, because a C string literal with a NUL inside would end at that point and
    // leave just "pass".
    QTest::newRow("NUL character") << QStringLiteral("pass") + QChar(0) + QStringLiteral("word") << "NUL character";
    // Breaks two rules at once. The message has to name the line break, which fixes the order of
    // the checks: line breaks are reported ahead of the length.
    QTest::newRow("too long and a line break") << QString(80, QLatin1Char('a')) + QLatin1Char('\n') << "line break";
    QTest::newRow("outside Windows-1252") << QString::fromUtf8("pass\u03A9ord") << "Windows-1252";
    // This character takes two QChar units in a QString, a surrogate pair, so a check working unit
    // by unit meets two halves, neither of which exists in Windows-1252.
    QTest::newRow("outside the BMP") << QString::fromUtf8("pass\U0001F511") << "Windows-1252";
    QTest::newRow("77 characters") << QString(77, QLatin1Char('a')) << "";
    // Windows-1252 has a code for the euro sign, though it lies outside Latin-1. The tab shows
    // that not every control character is refused, unlike line breaks and NUL.
    QTest::newRow("euro sign and tab") << QString::fromUtf8("\u20AC\tx") << "";
}

void TestAddServer::passwordRefusals()
{
    QFETCH(QString, pasted);
    QFETCH(QString, reason);
    const auto dialog = readyEditor();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->domainBox(), QStringLiteral("alpha"));
    dialog->passwordBox()->insert(pasted);
    // Makes sure that the box took the text unaltered. If it had cut the text or replaced a
    // character, the test would go on to judge a different password from the one in the row.
    QCOMPARE(dialog->passwordBox()->text(), pasted);

    dialog->addButton()->click();

    if (reason.isEmpty()) {
        QVERIFY(m_fixture->boxes->shown.isEmpty());
        QCOMPARE(store::decipher(m_fixture->store->record(QStringLiteral("alpha")).serverPassword,
                                 m_fixture->settings().cipher),
                 std::optional<QString>(pasted));
        return;
    }
    verifyOneCriticalBox(reason);
    // The message explains the reason without quoting the password, since a box may be seen by
    // others or copied.
    QVERIFY(!m_fixture->boxes->shown.first().text.contains(pasted));
    verifyStillPending(*dialog, 0);
    // Empty, unlike after a duplicate: the password is judged before Accept reports the domain to
    // the maintenance window.
    QVERIFY(m_selected.isEmpty());
    QCOMPARE(dialog->passwordBox()->text(), pasted);
}

void TestAddServer::destinationRefusals_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("reason");  // empty: stored
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("port");  // pasted past the key filter

    QTest::newRow("host") << "10.0.0.7"
                          << ""
                          << ""
                          << "";
    // What stands before the "@" is the login user and what follows is the host. The whole text is
    // stored as typed, not the two parts.
    QTest::newRow("user and host") << "monitor@10.0.0.7"
                                   << ""
                                   << ""
                                   << "";
    // With an empty host box the domain is what gets connected to, so it is the domain that has to
    // be a usable host name here.
    QTest::newRow("no host: the domain is the host") << ""
                                                     << ""
                                                     << "web.example"
                                                     << "2222";
    QTest::newRow("a domain that is no host, and no host")
        << ""
        << "The host \"web;one\" is no host name or address that an SSH client can use"
        << "web;one"
        << "";
    // The same domain as in the row above is accepted now, because with a host given it is a mere
    // label and is not used to connect.
    QTest::newRow("a domain that is no host, with a host") << "10.0.0.7"
                                                           << ""
                                                           << "web;one"
                                                           << "";
    // plink would read a destination beginning with "-" as one of its options, so a host like this
    // must not reach its command line.
    QTest::newRow("a host that would be an option") << "-oProxyCommand=x"
                                                    << "The host \"-oProxyCommand=x\" is no host name"
                                                    << "alpha"
                                                    << "";
    QTest::newRow("port 0") << "10.0.0.7"
                            << "The port \"0\" is not a number from 1 to 65535.\n\nNothing was stored."
                            << "alpha"
                            << "0";
    // Five digits pass the key filter, which looks at characters and length but not at the value,
    // so the upper bound of 65535 is left to Accept.
    QTest::newRow("port 70000") << "10.0.0.7"
                                << "The port \"70000\" is not a number from 1 to 65535"
                                << "alpha"
                                << "70000";
    QTest::newRow("user that would be an option")
        << "-oProxyCommand=x@10.0.0.7"
        << "The login user \"-oProxyCommand=x\" is not a user name: it may hold only letters, digits, \".\", \"_\" "
           "and \"-\", and may not start with \"-\".\n\nNothing was stored."
        << ""
        << "";
    // An "@" with nothing before it is refused. It does not count as a missing user, for which the
    // login would use root.
    QTest::newRow("empty user") << "@10.0.0.7"
                                << "The login user \"\" is not a user name"
                                << ""
                                << "";
    QTest::newRow("shell character") << "mon;itor@10.0.0.7"
                                     << "is not a user name"
                                     << ""
                                     << "";
}

// A login user in ServerHost ("user@host") that is no user name, a host (ServerHost, else the
// domain) that no SSH client can use and a port outside 1 to 65535 are refused before anything
// is stored; valid ones are stored as typed.
void TestAddServer::destinationRefusals()
{
    QFETCH(QString, pasted);
    QFETCH(QString, reason);
    QFETCH(QString, domain);
    QFETCH(QString, port);
    // An empty column stands for a harmless "alpha", so those rows test the host, user or port
    // alone.
    if (domain.isEmpty())
        domain = QStringLiteral("alpha");
    const auto dialog = readyEditor();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->domainBox(), domain);
    dialog->serverHostBox()->insert(pasted);
    dialog->sshPortBox()->insert(port);
    dialog->passwordBox()->insert(QStringLiteral("pw"));

    dialog->addButton()->click();

    if (reason.isEmpty()) {
        // value(0) yields an empty box when none was shown, so the failure text can be built from
        // an empty list, where first() would need an element.
        QVERIFY2(m_fixture->boxes->shown.isEmpty(), qPrintable(m_fixture->boxes->shown.value(0).text));
        QCOMPARE(m_fixture->store->record(domain).serverHost, pasted);
        QCOMPARE(m_fixture->store->record(domain).sshPort, port);
        return;
    }
    verifyOneCriticalBox(reason);
    verifyStillPending(*dialog, 0);
}

void TestAddServer::keyServerVerificationLogsInByKey_data()
{
    QTest::addColumn<bool>("agent");    // an ssh-agent holds the key
    QTest::addColumn<bool>("keyFile");  // KeyFile names the key
    QTest::addColumn<QString>("host");  // typed into the host box
    // Each row offers the key in one way, by agent or by file, so a login that comes through shows
    // that this very way works. The last row also takes the user from the host box.
    QTest::newRow("agent, root") << true << false << "127.0.0.1";
    QTest::newRow("key file, no agent, root") << false << true << "127.0.0.1";
    QTest::newRow("agent, another user") << true << false << "quorrinmon@127.0.0.1";
}

// A server added without a password is stored as a key server, reopens as one, and its
// verification login (the real plink in the console terminal) logs in by key, with no password
// channel and no prompt.
void TestAddServer::keyServerVerificationLogsInByKey()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    QFETCH(bool, agent);
    QFETCH(bool, keyFile);
    QFETCH(QString, host);
    const QString user = host.section(QLatin1Char('@'), 0, -2).isEmpty() ? QStringLiteral("root")
                                                                         : host.section(QLatin1Char('@'), 0, -2);
    testsupport::SshServers ssh;
    const testsupport::SshKey key;
    QVERIFY2(key.isValid(), qPrintable(key.errorString()));
    testsupport::SshServerSetup setup;
    setup.rootLogin = testsupport::RootLogin::KeyOnly;
    setup.loginUser = QStringLiteral("quorrinmon");
    setup.authorizedKey = key.publicKey();
    QVERIFY2(ssh.start(setup) >= 0, qPrintable(ssh.errorString()));
    // Declared after the key because the agent is handed a pointer to it. Locals are destroyed in
    // reverse order, so the agent ends while the key still exists.
    std::unique_ptr<testsupport::SshAgent> running;
    if (agent) {
        running = std::make_unique<testsupport::SshAgent>(QList<const testsupport::SshKey*>{&key});
        QVERIFY2(running->isRunning(), qPrintable(running->errorString()));
    }
    m_fixture->store->settings.programs.plinkProgram = QStringLiteral("plink");
    if (keyFile)
        m_fixture->store->settings.programs.keyFile = key.puttyKeyPath();

    {
        // The dialog lives in a block of its own and is destroyed at its end. The verification has
        // to carry on without it, and the editor opened later reads the record from the store
        // anew.
        const auto dialog = readyEditor();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->domainBox(), QStringLiteral("web1"));
        dialog->serverHostBox()->insert(host);
        QTest::keyClicks(dialog->sshPortBox(), ssh.server(0).portText());
        QVERIFY(dialog->passwordNote()->isVisible());
        QVERIFY(dialog->addButton()->isEnabled());
        dialog->addButton()->click();
        QVERIFY(m_fixture->boxes->shown.isEmpty());
        QVERIFY(!dialog->isVisible());
    }
    const store::ServerRecord stored = m_fixture->store->record(QStringLiteral("web1"));
    // An empty stored password is the mark of a server that logs in by key; the last part of this
    // test reopens the record to see it treated so.
    QVERIFY(stored.serverPassword.isEmpty());
    QCOMPARE(stored.serverHost, host);

    // The server itself says that the login came in by key, as the user of the host box, and
    // the window says that it was verified.
    VerificationWindow* window = verificationWindow();
    QVERIFY(window != nullptr);
    // A real login takes its time, so the label is polled for up to 20 seconds while events are
    // processed.
    QTRY_COMPARE_WITH_TIMEOUT(window->resultLabel()->text(), QStringLiteral("Server Verified!"), 20000);
    // Exactly one key login for the expected user, while the other counter, which does not include
    // key logins, stays at 0. A retry or a login by other means would change one of the two.
    QCOMPARE(ssh.keyLogins(0, user), 1);
    QCOMPARE(ssh.logins(0), 0);
    // The console terminal stays unused for a server without a password too, so nothing could have
    // asked the user for one.
    QVERIFY(!m_fixture->terminalArguments().has_value());

    // Reopened, it is a key server still: an empty password box that says so.
    const auto again = readyEditor(QStringLiteral("web1"));
    QVERIFY(again);
    QVERIFY(again->passwordBox()->text().isEmpty());
    QCOMPARE(again->passwordNote()->text(), keyLoginNote());
    QVERIFY(again->addButton()->isEnabled());
}

void TestAddServer::storeFailure()
{
    // Another program's rule on the table refuses every new record.
    sqlite3* db = nullptr;
    // A second connection to the same file plays the other program. The dialog knows nothing of it
    // and meets the rule when it tries to insert.
    QCOMPARE(sqlite3_open(QFile::encodeName(m_fixture->storeFile()).constData(), &db), SQLITE_OK);
    const auto exec = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    // RAISE(ABORT) in a BEFORE INSERT trigger cancels the statement and passes its text on as
    // SQLite's error message. The box shown to the user has to contain that text, which is why it
    // is worded to be recognizable.
    QCOMPARE(exec("CREATE TRIGGER refuse BEFORE INSERT ON Server BEGIN SELECT RAISE(ABORT, 'refused by policy'); END"),
             SQLITE_OK);

    const auto dialog = readyEditor();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->domainBox(), QStringLiteral("alpha"));
    QTest::keyClicks(dialog->passwordBox(), QStringLiteral("pw"));
    dialog->addButton()->click();

    verifyOneCriticalBox(QStringLiteral("could not be stored"));
    QVERIFY(m_fixture->boxes->shown.first().text.contains(QStringLiteral("refused by policy")));
    verifyStillPending(*dialog, 0);
    QCOMPARE(dialog->domainBox()->text(), QStringLiteral("alpha"));

    // Once the store takes records again, the pending change is stored.
    QCOMPARE(exec("DROP TRIGGER refuse"), SQLITE_OK);
    sqlite3_close(db);
    // No field is typed again: the second Accept works from the record still pending in the same
    // dialog. The box count stays at 1, the one from the first attempt.
    dialog->addButton()->click();
    QCOMPARE(m_fixture->boxes->shown.size(), 1);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(m_fixture->store->count(), 1);
    QCOMPARE(
        store::decipher(m_fixture->store->record(QStringLiteral("alpha")).serverPassword, m_fixture->settings().cipher),
        std::optional<QString>(QStringLiteral("pw")));
}

void TestAddServer::unreadableStoredPassword_data()
{
    QTest::addColumn<QByteArray>("stored");  // ServerPassword as another program may have left it
    QTest::addColumn<QString>("typed");      // typed into the empty password box before Accept
    QTest::addColumn<QString>("note");       // part of the note beside the empty box

    // No password stored: a key server, which stays one unless a password is typed.
    QTest::newRow("key server kept") << QByteArray() << ""
                                     << "logs in by key";
    QTest::newRow("key server given a password") << QByteArray() << "fresh"
                                                 << "logs in by key";
    // One code more than the 77 characters a password may have, so it cannot be read back. The
    // editor says so in its note and shows an empty box, not a garbled password.
    QTest::newRow("78 codes, typed again") << QByteArray(78, 'x') << "fresh"
                                           << "cannot be read";
    // Accepting with the box empty replaces the unreadable password by none, which turns the
    // server into one that logs in by key.
    QTest::newRow("78 codes, left empty: key login") << QByteArray(78, 'x') << ""
                                                     << "cannot be read";
}

void TestAddServer::unreadableStoredPassword()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, typed);
    QFETCH(QString, note);
    storeRawPassword(QStringLiteral("alpha"), stored);
    const auto dialog = readyEditor(QStringLiteral("alpha"));
    QVERIFY(dialog);

    QVERIFY(dialog->passwordBox()->text().isEmpty());
    // Only the domain is required.
    QVERIFY(dialog->addButton()->isEnabled());
    QVERIFY(dialog->passwordNote()->isVisible());
    QVERIFY2(dialog->passwordNote()->text().contains(note), qPrintable(dialog->passwordNote()->text()));

    // For the rows with nothing to type this sends no keys, and the note must stay.
    QTest::keyClicks(dialog->passwordBox(), typed);
    // A typed password hides the note.
    QCOMPARE(dialog->passwordNote()->isVisible(), typed.isEmpty());
    QVERIFY(dialog->addButton()->isEnabled());
    dialog->addButton()->click();
    const store::ServerRecord record = m_fixture->store->record(QStringLiteral("alpha"));
    if (typed.isEmpty()) {
        QVERIFY(record.serverPassword.isEmpty());
        // Goes beyond the empty field and asks the code that works out the login, which must
        // return credentials and say that they are by key.
        const store::CredentialsResult credentials = store::loginCredentials(record, m_fixture->settings().cipher);
        QVERIFY(credentials.credentials);
        QVERIFY(credentials.credentials->byKey());
    } else {
        QCOMPARE(store::decipher(record.serverPassword, m_fixture->settings().cipher), std::optional<QString>(typed));
    }
}

void TestAddServer::editOfRemovedServer()
{
    m_fixture->store->addServer(QStringLiteral("alpha"), QString(), QString(), QStringLiteral("pw"));
    // OpenForEdit() would block in a modal dialog if it wrongly opened the editor. The driver
    // waits for that case, notes it and presses Cancel, so the test fails instead of hanging.
    testsupport::EventDriver driver;
    bool shown = false;
    driver.when([] { return modalEditor() != nullptr; },
                [&] {
                    shown = true;
                    modalEditor()->cancelButton()->click();
                });

    // "gone" was never stored, which to the editor looks the same as a server removed since the
    // list was drawn. The existing "alpha" shows that the search does not settle for another
    // record.
    const AddServer::Outcome outcome = AddServer::OpenForEdit(
        m_fixture->settings(), m_fixture->storeFile(), [this](const QString& domain) { m_selected.append(domain); },
        QStringLiteral("gone"), nullptr);

    QCOMPARE(outcome, AddServer::Outcome::NotFound);
    QVERIFY(!shown);
    verifyOneCriticalBox(QStringLiteral("\"gone\""));
    QCOMPARE(m_fixture->store->count(), 1);
}

void TestAddServer::verificationLoginNotStarted()
{
    const QString missing = QDir(m_fixture->bin.path()).filePath(QStringLiteral("no-such-plink"));
    m_fixture->store->settings.programs.plinkProgram = missing;
    const auto dialog = readyEditor();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->domainBox(), QStringLiteral("alpha"));
    QTest::keyClicks(dialog->passwordBox(), QStringLiteral("pw"));

    dialog->addButton()->click();

    // Stored all the same; the window says what could not be started, the password nowhere.
    QVERIFY(m_fixture->boxes->shown.isEmpty());
    QCOMPARE(m_fixture->store->count(), 1);
    QVERIFY(!dialog->isVisible());
    VerificationWindow* window = verificationWindow();
    QVERIFY(window != nullptr);
    // The failed start is polled for, as the state need not have changed by the time Accept
    // returns.
    QTRY_VERIFY(window->verification().state() == maintenance::ServerVerification::State::Failed);
    // Compares the whole text, so apart from naming the program it can hold nothing else, the
    // password included.
    QCOMPARE(window->resultLabel()->text(),
             QStringLiteral("Not verified: the program \"%1\" could not be started (not found, or not executable)")
                 .arg(missing));
}

QTEST_MAIN(TestAddServer)
#include "tst_addserver.moc"
