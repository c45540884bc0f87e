/*
 * Runs the modal editor that adds a server to the store or changes a stored one. The opening
 * builds the dialog, opens the store and starts a pending record there, whose fields fill the
 * boxes; only then is the dialog shown. Accepting checks the boxes, enciphers the password, writes
 * the pending record and starts a login with what was stored, in a window that stays after the
 * editor has closed. Refusals and store failures before that point leave the dialog open with the
 * change still pending. Cancelling discards the pending record.
 */
#include "maintenance/AddServer.h"

#include "maintenance/EditorRules.h"
#include "maintenance/HostKeyDialog.h"
#include "maintenance/KeyRules.h"
#include "maintenance/MissingStore.h"
#include "maintenance/ServerVerification.h"
#include "maintenance/TypedKeyFilter.h"
#include "maintenance/VerificationWindow.h"
#include "store/Cipher.h"
#include "store/LoginCredentials.h"
#include "store/StoreRetry.h"
#include "ui/MessageBoxes.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorrin::maintenance {

using store::attemptStoreStep;
using store::Field;
using store::StoreError;
using store::StoreErrorNumber;

namespace {

// The place comes already scaled from the caller, while the point size is scaled here; both have
// to come from the same scale for the text to fit its box.
QLabel* fieldLabel(QWidget* parent, const ui::TwipsScale& scale, const char* name, const QString& caption, QRect place,
                   qreal pointSize, Qt::Alignment alignment, bool bold = false)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setFont(scale.font(pointSize, bold));
    label->setAlignment(alignment);
    return label;
}

QLineEdit* textBox(QWidget* parent, const ui::TwipsScale& scale, const char* name, QRect place)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place);
    box->setFont(scale.font(13.5));
    return box;
}

QCheckBox* notificationBox(QWidget* parent, const ui::TwipsScale& scale, const char* name, const QString& caption,
                           QRect place)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place);
    box->setFont(scale.font(12, true));
    box->setChecked(false);
    box->setEnabled(false);
    return box;
}

// The label names its field: its access key moves the focus there, and a screen reader says the
// label's words (without the colon) for the field.
void nameBy(QLabel* label, QWidget* field)
{
    label->setBuddy(field);
    // The access key's mark and the closing colon are for the eye only: "Server &Hostname:"
    // becomes "Server Hostname".
    QString name = label->text();
    name.remove(QLatin1Char('&'));
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    field->setAccessibleName(name);
}

// The stars that mark the required fields. Drawn at 24 pt in MS Sans Serif; the wider star of
// the fonts found here would be cut at its box's right edge at that size.
constexpr qreal kStarPointSize = 18;

}  // namespace

// Builds and connects the widgets but does not open the store; the boxes stay empty until
// prepareForAdd or prepareForEdit shows a record.
AddServer::AddServer(const app::Settings& settings, QString storeFile, SelectedSink setSelected, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint),
      m_settings(settings), m_setSelected(std::move(setSelected)), m_servers(std::move(storeFile))
{
    setObjectName(QStringLiteral("AddServer"));
    setWindowTitle(QStringLiteral("Add Server"));
    // One scale for the geometry and the fonts: the fonts are the application font's family at the
    // sizes the dialog was drawn with (in MS Sans Serif), grown with the application font.
    const ui::TwipsScale scale = ui::TwipsScale::application();
    setFont(scale.font(8.25));
    // Sizes and places are in twips, twentieths of a point, so 8655 wide is 432.75 pt before the
    // scale grows it.
    setFixedSize(scale.size(8655, 4605));
    setModal(true);

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    QLabel* domainLabel = fieldLabel(this, scale, "Label5", QStringLiteral("&Domain:"), scale.rect(960, 360, 1530, 360),
                                     13.5, right);
    m_domainBox = textBox(this, scale, "DomainBox", scale.rect(2640, 360, 5655, 405));
    nameBy(domainLabel, m_domainBox);
    m_domainBox->setMaxLength(50);
    fieldLabel(this, scale, "Label4", QStringLiteral("*"), scale.rect(8280, 360, 180, 315), kStarPointSize,
               Qt::AlignLeft | Qt::AlignTop);

    QLabel* hostLabel = fieldLabel(this, scale, "Label1", QStringLiteral("Server &Hostname:"),
                                   scale.rect(120, 960, 2370, 360), 13.5, right);
    m_serverHostBox = textBox(this, scale, "ServerHostBox", scale.rect(2640, 960, 5655, 420));
    nameBy(hostLabel, m_serverHostBox);
    m_serverHostBox->setMaxLength(50);

    QLabel* portLabel = fieldLabel(this, scale, "Label2", QStringLiteral("SSH &Port:"),
                                   scale.rect(960, 1560, 1530, 360), 13.5, right);
    m_sshPortBox = textBox(this, scale, "SSHPortBox", scale.rect(2640, 1560, 1335, 420));
    nameBy(portLabel, m_sshPortBox);
    // Five characters are enough for the highest port, 65535.
    m_sshPortBox->setMaxLength(5);

    QLabel* passwordLabel = fieldLabel(this, scale, "Label3", QStringLiteral("Pass&word:"),
                                       scale.rect(960, 2160, 1530, 360), 13.5, right);
    m_passwordBox = textBox(this, scale, "PasswordBox", scale.rect(2640, 2160, 3135, 420));
    nameBy(passwordLabel, m_passwordBox);
    m_passwordBox->setEchoMode(QLineEdit::Password);
    // No star: a server without a password logs in by key, which the note below the field says.

    m_addBut = new QPushButton(QStringLiteral("&Add Server"), this);
    m_addBut->setObjectName(QStringLiteral("AddBut"));
    m_addBut->setGeometry(scale.rect(6360, 2160, 1695, 615));
    m_addBut->setFont(scale.font(8.25, true));
    // Enter presses this button, but not while it is disabled, which it stays until CheckRequired
    // finds the required field filled.
    m_addBut->setDefault(true);
    m_addBut->setEnabled(false);

    m_cancelBut = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancelBut->setObjectName(QStringLiteral("CancelBut"));
    m_cancelBut->setGeometry(scale.rect(6360, 3000, 1695, 615));
    m_cancelBut->setFont(scale.font(8.25, true));

    m_frame1 = new QGroupBox(QStringLiteral("SMS Notifications"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(scale.rect(2640, 2760, 2895, 1575));
    m_frame1->setFont(scale.font(13.5));
    // These places count from the corner of the group box, not of the dialog, because the group
    // box is the parent.
    notificationBox(m_frame1, scale, "NonStockChk", QStringLiteral("Online/Offline"), scale.rect(240, 360, 2415, 360));
    notificationBox(m_frame1, scale, "NonVatChk", QStringLiteral("RAID Dirty"), scale.rect(240, 720, 2415, 360));
    notificationBox(m_frame1, scale, "AllowNegativeChk", QStringLiteral("Backup Failure"),
                    scale.rect(240, 1080, 2415, 360));

    fieldLabel(this, scale, "Label6", QStringLiteral("*"), scale.rect(6240, 4080, 180, 315), kStarPointSize,
               Qt::AlignLeft | Qt::AlignTop);
    fieldLabel(this, scale, "Label8", QStringLiteral("- Required Field"), scale.rect(6480, 4080, 1935, 300), 12,
               Qt::AlignLeft | Qt::AlignTop, true);

    // Shown while the password box is empty: the server logs in by key, or (Edit mode) the stored
    // password could not be read.
    m_passwordNote = fieldLabel(this, scale, "PasswordNote", QString(), scale.rect(120, 2760, 2400, 1695), 8.25,
                                Qt::AlignLeft | Qt::AlignTop);
    m_passwordNote->setWordWrap(true);
    m_passwordNote->setVisible(false);

    // The filters judge keys as they are typed; the fields as a whole are checked again in
    // AddBut_Click before anything is stored.
    new TypedKeyFilter(m_domainBox, [](const QString& typed, const QLineEdit&) { return nameKeys(typed); });
    new TypedKeyFilter(m_serverHostBox, [](const QString& typed, const QLineEdit&) { return nameKeys(typed); });
    new TypedKeyFilter(m_sshPortBox, [](const QString& typed, const QLineEdit&) { return portKeys(typed); });
    // Typed text replaces the selection, so both lengths are handed over: of 10 characters with 3
    // selected, 7 remain beside the typed ones.
    new TypedKeyFilter(m_passwordBox, [](const QString& typed, const QLineEdit& box) {
        return passwordKeys(typed, box.text().size(), box.selectedText().size());
    });

    // Each call places its second widget right after its first, so the chain is built from the
    // front; calls in another order could break it up.
    setTabOrder(m_domainBox, m_serverHostBox);
    setTabOrder(m_serverHostBox, m_sshPortBox);
    setTabOrder(m_sshPortBox, m_passwordBox);
    setTabOrder(m_passwordBox, m_addBut);
    setTabOrder(m_addBut, m_cancelBut);
    m_domainBox->setFocus();

    // textChanged also fires when code sets a different text, but not when the text stays the
    // same, which is why the methods that fill the boxes also call CheckRequired and
    // showPasswordNote themselves.
    connect(m_domainBox, &QLineEdit::textChanged, this, &AddServer::CheckRequired);
    connect(m_passwordBox, &QLineEdit::textChanged, this, &AddServer::CheckRequired);
    connect(m_passwordBox, &QLineEdit::textChanged, this, &AddServer::showPasswordNote);
    connect(m_addBut, &QPushButton::clicked, this, &AddServer::AddBut_Click);
    connect(m_cancelBut, &QPushButton::clicked, this, &AddServer::CancelBut_Click);
}

AddServer::~AddServer() = default;

// The dialog lives on this stack frame for the length of exec. The outcome is taken from stored(),
// not from the result of exec, and a store that cannot be opened ends the call before the dialog
// is shown.
AddServer::Outcome AddServer::OpenForAdd(const app::Settings& settings, const QString& storeFile,
                                         SelectedSink setSelected, QWidget* parent, HostKeyRequested hostKeyRequested)
{
    AddServer dialog(settings, storeFile, std::move(setSelected), parent);
    dialog.setHostKeyRequested(std::move(hostKeyRequested));
    if (dialog.prepareForAdd() != Prepared::Ready)
        return Outcome::NotOpened;
    dialog.exec();
    return dialog.stored() ? Outcome::Stored : Outcome::Cancelled;
}

AddServer::Outcome AddServer::OpenForEdit(const app::Settings& settings, const QString& storeFile,
                                          SelectedSink setSelected, const QString& domain, QWidget* parent,
                                          LoginChanged loginChanged, HostKeyRequested hostKeyRequested)
{
    AddServer dialog(settings, storeFile, std::move(setSelected), parent);
    // Both callbacks are handed over before exec, since accepting the dialog uses them while exec
    // is still running.
    dialog.setLoginChanged(std::move(loginChanged));
    dialog.setHostKeyRequested(std::move(hostKeyRequested));
    switch (dialog.prepareForEdit(domain)) {
    case Prepared::Ready: break;
    case Prepared::NotFound: return Outcome::NotFound;
    case Prepared::NotOpened: return Outcome::NotOpened;
    }
    dialog.exec();
    return dialog.stored() ? Outcome::Stored : Outcome::Cancelled;
}

void AddServer::report(const QString& text)
{
    ui::messageBoxes().show(this, ui::MessageStyle::Critical, text, windowTitle());
}

// Makes the store ready for a record, and reports a failure itself, so callers just stop on false.
// A missing file is a case of its own: the user is asked about it first, and the opening is then
// tried once more. Any other failure, or one of the second try, is reported with the store's
// message.
bool AddServer::openStore()
{
    // A store already open is left as it is, together with any pending record.
    if (m_servers.isOpen())
        return true;
    std::optional<StoreError> failure = attemptStoreStep([&] { m_servers.open(); }, {});
    if (failure && failure->number() == StoreErrorNumber::FileNotFound) {
        if (!offerMissingStore(this, m_servers.fileName(), windowTitle()))
            return false;
        failure = attemptStoreStep([&] { m_servers.open(); }, {});
    }
    if (failure) {
        report(QStringLiteral("The server list could not be opened.\n\n") + failure->message());
        return false;
    }
    return true;
}

AddServer::Prepared AddServer::prepareForAdd()
{
    // The title is set before the store is opened because the messages of a failed opening carry
    // it.
    setWindowTitle(QStringLiteral("Add Server"));
    m_addBut->setText(QStringLiteral("&Add Server"));
    if (!openStore())
        return Prepared::NotOpened;
    // The pending record has to exist before showCurrentRecord reads it, and AddBut_Click later
    // writes into this same record.
    m_servers.AddNew();
    showCurrentRecord();
    return Prepared::Ready;
}

AddServer::Prepared AddServer::prepareForEdit(const QString& domain)
{
    setWindowTitle(QStringLiteral("Edit Server"));
    m_addBut->setText(QStringLiteral("&Accept Changes"));
    if (!openStore())
        return Prepared::NotOpened;

    bool found = false;
    store::ServerRecord record;
    // Finding the row, beginning its edit and copying it form one step with one failure to handle.
    // Edit and record apply to the row that FindFirst made current, so neither runs when nothing
    // was found.
    const std::optional<StoreError> failure = attemptStoreStep(
        [&] {
            found = m_servers.FindFirst(domain);
            if (found) {
                m_servers.Edit();
                record = m_servers.record();
            }
        },
        {});
    if (failure) {
        report(QStringLiteral("The server \"%1\" could not be read.\n\n%2").arg(domain, failure->message()));
        return Prepared::NotOpened;
    }
    if (!found) {
        // Removed by another program meanwhile: no other record is opened in its place.
        report(ui::serverGoneMessage(domain));
        return Prepared::NotFound;
    }
    // This empties the password box and the unreadable note, so both can be filled only after it.
    showCurrentRecord();
    // Kept for the comparison after storing. It is set in Edit mode alone, so its presence also
    // tells AddBut_Click which mode it is in.
    m_before = record;

    // The password as it was typed: deciphered, the short form not expanded.
    const std::optional<QString> password = store::decipher(record.serverPassword, m_settings.cipher);
    // A server without a password keeps its key login unless a password is typed.
    if (password) {
        m_passwordBox->setText(*password);
    } else {
        m_passwordBox->clear();
        // An empty stored password is a key login and needs no warning; the note is for a password
        // that is there but cannot be deciphered.
        if (!record.serverPassword.isEmpty())
            m_unreadableNote = QStringLiteral("The stored password cannot be read: it is longer than %1 characters. "
                                              "Type the password again, or leave the field empty to log in by key.")
                                   .arg(kLongestPassword);
    }
    // Needed although the box has a signal for it: a box that was empty and stays empty emits
    // nothing, and the unreadable note set just above would not appear.
    showPasswordNote();
    CheckRequired();
    return Prepared::Ready;
}

void AddServer::showCurrentRecord()
{
    // The boxes show the current (pending) record's fields; the password box is filled by the
    // opening, from the deciphered password.
    const store::ServerRecord record = m_servers.record();
    m_domainBox->setText(record.domain);
    m_serverHostBox->setText(record.serverHost);
    m_sshPortBox->setText(record.sshPort);
    m_passwordBox->clear();
    // Cleared so that a note about one record's password does not stay for the next one shown.
    m_unreadableNote.clear();
    showPasswordNote();
    CheckRequired();
}

void AddServer::showPasswordNote()
{
    if (!m_passwordBox->text().isEmpty()) {
        m_passwordNote->setVisible(false);
        return;
    }
    // The note about an unreadable password goes before the one about key login. It is not cleared
    // by typing, so emptying the box again brings it back.
    m_passwordNote->setText(m_unreadableNote.isEmpty() ? keyLoginNote() : m_unreadableNote);
    m_passwordNote->setVisible(true);
}

// The button depends on the domain alone; host name and port are judged when it is pressed, where
// a refusal can give its reason.
void AddServer::CheckRequired()
{
    m_addBut->setEnabled(requiredFieldsFilled(m_domainBox->text()));
}

// Fills the pending record without storing it; Update does that. The password comes as a parameter
// because its box holds plain text, which must not reach the store.
void AddServer::writeBoxesIntoRecord(const QByteArray& encipheredPassword)
{
    m_servers.write(Field::Domain, m_domainBox->text());
    m_servers.write(Field::ServerHost, m_serverHostBox->text());
    m_servers.write(Field::SSHPort, m_sshPortBox->text());
    m_servers.write(Field::ServerPassword, encipheredPassword);
}

// Takes the change from the boxes to the store in a fixed order: check, encipher, store, tell of a
// changed login, verify, close. A return before m_stored is set leaves the dialog open, so the
// user can correct the boxes and press again, and the boxes are then written into the pending
// record anew.
void AddServer::AddBut_Click()
{
    // A disabled button emits no click, so this guards against direct calls of the slot.
    if (!m_addBut->isEnabled())
        return;
    if (const std::optional<QString> refusal = destinationRefusal(m_domainBox->text(), m_serverHostBox->text(),
                                                                  m_sshPortBox->text())) {
        report(*refusal);
        return;
    }
    const QString password = m_passwordBox->text();
    if (const std::optional<QString> refusal = passwordRefusal(password, m_settings.cipher)) {
        report(*refusal);
        return;
    }

    // 1. Encipher the password; the box keeps it in plain text. No password: a key login, stored
    // as an empty ServerPassword.
    const std::optional<QByteArray> enciphered = password.isEmpty() ? QByteArray()
                                                                    : store::encipher(password, m_settings.cipher);
    // An empty password gives a present but empty array, so it passes here; only a failed
    // enciphering gives no value. Stopping now means that the record has not been touched yet.
    if (!enciphered) {
        report(
            QStringLiteral("The password cannot be enciphered with the configured cipher key.\n\nNothing was stored."));
        return;
    }

    // 2. The maintenance window's current server.
    const QString domain = m_domainBox->text();
    if (m_setSelected)
        m_setSelected(domain);

    // 3. Store the pending change.
    std::optional<StoreError> failure;
    // A duplicate domain is the user's to correct, so it arrives as an exception and gets a
    // message of its own; other store failures come back as a value and are reported below.
    try {
        failure = attemptStoreStep(
            [&] {
                writeBoxesIntoRecord(*enciphered);
                m_servers.Update();
            },
            {StoreErrorNumber::DuplicateKey});
    } catch (const StoreError& error) {
        // Only the duplicate key is handled here; another error that gets this far goes on to the
        // caller.
        if (error.number() != StoreErrorNumber::DuplicateKey)
            throw;
        ui::messageBoxes().show(this, ui::MessageStyle::Critical,
                                QStringLiteral("Duplicate Domain of Server Hostname!"), QString());
        return;
    }
    if (failure) {
        report(QStringLiteral("The server \"%1\" could not be stored; the change is still pending.\n\n%2")
                   .arg(domain, failure->message()));
        return;
    }
    // Set before the verification login: whatever comes of that login, the record is stored and
    // the caller has to learn so.
    m_stored = true;
    // The receiver gets the record as it was before the edit. If only the port changed from 22 to
    // 2222, it is called with the record that still says 22; if none of the four fields changed,
    // it is not called. The comparison comes before the verification login, whose FindFirst looks
    // up the current record anew.
    if (m_before && m_loginChanged) {
        const store::ServerRecord after = m_servers.record();
        if (after.serverHost != m_before->serverHost || after.sshPort != m_before->sshPort
            || after.serverPassword != m_before->serverPassword || after.domain != m_before->domain)
            m_loginChanged(*m_before);
    }

    // 4 to 6. The stored record, read again, and its verification login.
    startVerificationLogin(domain);

    // 7. Close; the maintenance window re-reads the table.
    m_servers.close();
    // The base class closes the dialog directly; going through reject would cancel the pending
    // record and end exec as a cancelled dialog.
    QDialog::accept();
}

// Logs in with the record as the store returns it, not with the boxes, so the login also tests
// what was written. A failure on the way is reported and ends the verification, but the stored
// record stays.
void AddServer::startVerificationLogin(const QString& domain)
{
    bool found = false;
    store::ServerRecord record;
    const std::optional<StoreError> failure = attemptStoreStep(
        [&] {
            found = m_servers.FindFirst(domain);
            if (found)
                record = m_servers.record();
        },
        {});
    if (failure) {
        report(QStringLiteral("The server \"%1\" was stored, but it could not be read again for its verification "
                              "login.\n\n%2")
                   .arg(domain, failure->message()));
        return;
    }
    if (!found) {
        report(QStringLiteral("The server \"%1\" was stored, but it was removed again before its verification login "
                              "could start.")
                   .arg(domain));
        return;
    }
    // Deciphers the password again from the stored bytes, which shows whether a later login could
    // read it.
    const store::CredentialsResult credentials = store::loginCredentials(record, m_settings.cipher);
    if (!credentials.credentials) {
        report(QStringLiteral("The server \"%1\" was stored, but its password cannot be read back for the "
                              "verification login.")
                   .arg(domain));
        return;
    }
    // The login is told in a window of its own, which outlives the editor and blocks nothing;
    // opened over the maintenance window, which stays modal meanwhile.
    auto* verification = new ServerVerification(domain, m_settings.programs, m_settings.probeTimeLimit);
    // The parent is the maintenance window where there is one, because a child of the editor would
    // be destroyed with it when the opening function returns.
    auto* window = new VerificationWindow(verification, parentWidget() ? parentWidget() : this);
    if (m_hostKeyRequested) {
        // The callback is copied into the lambda, since the editor and its member may be gone when
        // the user accepts a host key. The window is the context, so the connection ends with it.
        connect(window, &VerificationWindow::acceptHostKeyRequested, window,
                [window, requested = m_hostKeyRequested](const QString& domain) {
                    // No dialog may come back, and then there is nothing to wait for. Otherwise a
                    // stored key makes the window repeat its login.
                    if (HostKeyDialog* dialog = requested(domain))
                        connect(dialog, &HostKeyDialog::keyStored, window, &VerificationWindow::verifyAgain);
                });
    }
    // Started after the window has been given the verification and the host key request is
    // connected, so nothing it tells is missed.
    verification->start(*credentials.credentials);
    window->show();
}

void AddServer::CancelBut_Click()
{
    // Goes through the override below, so that the button discards the pending change as well.
    reject();
}

// Overridden because Qt also sends Escape and the closing of the window through reject; cleaning
// up in the button's slot alone would miss both.
void AddServer::reject()
{
    // The pending change is discarded: no record is created, an edited one keeps its values.
    if (m_servers.isOpen())
        m_servers.CancelUpdate();
    QDialog::reject();
}

}  // namespace quorrin::maintenance
