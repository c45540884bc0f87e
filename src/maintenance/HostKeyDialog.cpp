/*
 * Shows the host key a server presents and, on request, has it stored through a
 * remote::HostKeyCheck that answers by signals. Reading runs from readKey to showReading, storing
 * from acceptKey to showStoring, and the buttons are switched at each step to what is possible
 * next. The steps share m_reading, the reading on display: it is empty while a reading runs and
 * after a storing that did not succeed, and acceptKey does nothing without it.
 */
#include "maintenance/HostKeyDialog.h"

#include "remote/Client.h"
#include "remote/HostKeyCheck.h"
#include "ui/MessageBoxes.h"
#include "ui/WindowPlacement.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorrin::maintenance {

using remote::HostKeyReading;
using remote::HostKeyStoring;

namespace {

QString keyLines(const remote::PresentedKey& key)
{
    return QStringLiteral("    type: %1\n    fingerprint: %2").arg(key.type, key.fingerprint);
}

}  // namespace

HostKeyDialog::HostKeyDialog(const QString& domain, const store::LoginCredentials& credentials,
                             const remote::Client& client, QWidget* parent)
    : QDialog(parent), m_domain(domain), m_check(client.hostKeyCheck(credentials))
{
    setObjectName(QStringLiteral("HostKeyDialog"));
    setWindowTitle(QStringLiteral("Host key of %1").arg(domain));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("HostKeyText"));
    // The client's and the server's words are shown as they are.
    m_text->setTextFormat(Qt::PlainText);
    // The text can be selected so that the fingerprint can be copied and compared with the one
    // read on the server.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(fontMetrics().averageCharWidth() * 70);

    auto* buttons = new QDialogButtonBox(this);
    m_accept = buttons->addButton(QStringLiteral("&Accept key"), QDialogButtonBox::AcceptRole);
    m_readAgain = buttons->addButton(QStringLiteral("&Read again"), QDialogButtonBox::ActionRole);
    m_close = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    // Enter never accepts a key by itself.
    for (QPushButton* button : {m_accept, m_readAgain, m_close}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(m_accept, &QPushButton::clicked, this, &HostKeyDialog::acceptKey);
    connect(m_readAgain, &QPushButton::clicked, this, &HostKeyDialog::readKey);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);

    // Both signals are connected before the first readKey, so that even a result reported from
    // within read() would reach the dialog. The label and buttons must exist by then too, since
    // readKey and the handlers change them.
    connect(m_check.get(), &remote::HostKeyCheck::readingEnded, this, &HostKeyDialog::showReading);
    connect(m_check.get(), &remote::HostKeyCheck::storingEnded, this, &HostKeyDialog::showStoring);
    readKey();
}

// Defined here because the header only declares HostKeyCheck and HostKeyReading, and the
// unique_ptr members need the complete types to delete them.
HostKeyDialog::~HostKeyDialog() = default;

HostKeyDialog* HostKeyDialog::openFor(const store::ServerRecord& record, const store::CipherSettings& cipher,
                                      const remote::Client& client, QWidget* parent)
{
    // Credentials are worked out before a dialog exists, so a record without them leaves only the
    // message box and a nullptr that the caller has to expect.
    const store::CredentialsResult result = store::loginCredentials(record, cipher);
    if (!result.credentials) {
        ui::messageBoxes().show(parent, ui::Critical, store::reasonSentence(result),
                                QStringLiteral("Host key of %1").arg(record.domain));
        return nullptr;
    }
    auto* dialog = new HostKeyDialog(record.domain, *result.credentials, client, parent);
    // The dialog deletes itself on closing, so the returned pointer is valid only until then: a
    // caller that keeps it must notice the deletion, and must not put the dialog under another
    // owner.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    ui::closeWithEscape(dialog);
    if (parent != nullptr)
        ui::centreOver(dialog, parent);
    dialog->show();
    return dialog;
}

bool HostKeyDialog::busy() const
{
    return m_check->running();
}

void HostKeyDialog::readKey()
{
    // The old reading goes first, so that acceptKey cannot store a key that is no longer on
    // display while the new one is being read.
    m_reading.reset();
    m_text->setText(QStringLiteral("Reading the host key of %1...").arg(m_domain));
    m_accept->setEnabled(false);
    m_readAgain->setEnabled(false);
    m_check->read();
}

void HostKeyDialog::showReading(const HostKeyReading& reading)
{
    // A copy is kept because the signal's argument need not outlive this call, while acceptKey and
    // showStoring use the reading later.
    m_reading = std::make_unique<HostKeyReading>(reading);
    m_readAgain->setEnabled(true);
    // An earlier Changed reading may have left "Replace key..." on the button, so the label is put
    // back before the state is looked at.
    m_accept->setText(QStringLiteral("&Accept key"));
    switch (reading.state) {
    case HostKeyReading::State::Known:
        // The values go into one arg call, which fills all the places in a single pass. With
        // chained calls, a "%2" inside text that came from the server or client would be taken for
        // a place to fill.
        m_text->setText(QStringLiteral("The SSH client already accepts the host key of %1 (%2):\n%3")
                            .arg(m_domain, reading.destination, keyLines(reading.key)));
        m_accept->setEnabled(false);
        return;
    case HostKeyReading::State::Unknown:
        m_text->setText(QStringLiteral("%1 (%2) presents a host key that the SSH client does not know yet:\n%3\n\n"
                                       "Accept it only when this fingerprint is the server's own (on the server, "
                                       "ssh-keygen -lf with its public host key file tells it). It will be stored "
                                       "in %4.")
                            .arg(m_domain, reading.destination, keyLines(reading.key), reading.place));
        m_accept->setEnabled(true);
        return;
    case HostKeyReading::State::Changed:
        m_text->setText(
            QStringLiteral("WARNING: the host key of %1 (%2) has CHANGED.\n\n"
                           "Known key:\n    fingerprint: %3\nPresented key:\n%4\n\n"
                           "Someone may be intercepting the connection, or the server was installed anew. "
                           "Replace the known key only when you know why it changed. It is kept in %5.")
                .arg(m_domain, reading.destination,
                     reading.oldFingerprint.isEmpty() ? QStringLiteral("(cannot be read)") : reading.oldFingerprint,
                     keyLines(reading.key), reading.place));
        // The dots announce the second question that acceptKey asks for a changed key before it
        // stores anything.
        m_accept->setText(QStringLiteral("&Replace key..."));
        m_accept->setEnabled(true);
        return;
    case HostKeyReading::State::Failed:
        m_text->setText(QStringLiteral("The host key of %1 cannot be read: %2.").arg(m_domain, reading.failure));
        m_accept->setEnabled(false);
        return;
    }
}

void HostKeyDialog::acceptKey()
{
    // Checked here as well as through the disabled buttons, so a call at the wrong moment has no
    // effect. Of the four states only Unknown and Changed go further: a Known key needs no storing
    // and a Failed reading has no key to offer.
    if (!m_reading || m_check->running())
        return;
    const bool changed = m_reading->state == HostKeyReading::State::Changed;
    if (m_reading->state != HostKeyReading::State::Unknown && !changed)
        return;
    if (changed) {
        const ui::MessageAnswer answer = ui::messageBoxes().show(
            this, ui::YesNoWarning,
            QStringLiteral("Replace the known host key of %1 with the presented one (%2)?\n\n"
                           "Answer Yes only when you know why the key changed.")
                .arg(m_domain, m_reading->key.fingerprint),
            QStringLiteral("Host key of %1").arg(m_domain));
        // Any answer but Yes leaves the reading, the text and the buttons as they were, so the key
        // can still be replaced later.
        if (answer != ui::MessageAnswer::Yes)
            return;
    }
    const remote::PresentedKey shown = m_reading->key;
    m_text->setText(QStringLiteral("Storing the host key %1 of %2...").arg(shown.fingerprint, m_domain));
    m_accept->setEnabled(false);
    // Read again stays off until showStoring, because readKey would empty m_reading, which
    // showStoring still reads when the key was stored.
    m_readAgain->setEnabled(false);
    // The check receives the very key that was on display, so it can report NotShown when the
    // server presents another. The flag is true only after the replacement was confirmed with Yes.
    m_check->store(shown, changed);
}

void HostKeyDialog::showStoring(const HostKeyStoring& storing)
{
    m_readAgain->setEnabled(true);
    switch (storing.result) {
    case HostKeyStoring::Result::Stored:
        m_text->setText(QStringLiteral("The host key of %1 is accepted and stored in %2; the next check logs in "
                                       "with it.\n%3")
                            .arg(m_domain, storing.place, keyLines(m_reading->key)));
        // The reading is kept but marked Known, so a further acceptKey returns early. Accept is
        // still disabled from acceptKey, and returning here skips the reset below.
        m_reading->state = HostKeyReading::State::Known;
        emit keyStored(m_domain);
        return;
    case HostKeyStoring::Result::NotShown:
        m_text->setText(
            QStringLiteral("Nothing was stored: %1 now presents another host key than the one shown "
                           "(%2). Read it again and compare.")
                .arg(m_domain,
                     storing.presented.fingerprint.isEmpty() ? QStringLiteral("none") : storing.presented.fingerprint));
        break;
    // The key was shown as unknown, so no replacement was confirmed, but the client has come to
    // know a different one meanwhile. A new reading can show both and lead to the question.
    case HostKeyStoring::Result::NeedsConfirmed:
        m_text->setText(QStringLiteral("Nothing was stored: the SSH client now knows another key of %1. Read it "
                                       "again to see both.")
                            .arg(m_domain));
        break;
    case HostKeyStoring::Result::Failed:
        m_text->setText(QStringLiteral("The host key of %1 was not stored: %2.").arg(m_domain, storing.failure));
        break;
    }
    // Reached by the three results that stored nothing. Dropping the reading makes Read again the
    // only way on, so the next attempt starts from what the server presents then.
    m_reading.reset();
    m_accept->setEnabled(false);
}

}  // namespace quorrin::maintenance
