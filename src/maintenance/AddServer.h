#pragma once

#include "app/Settings.h"
#include "store/ServerCursor.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorrin::maintenance {

class HostKeyDialog;

// The server editor dialog: creates one server record (Add) or changes one (Edit) through a
// store cursor of its own. Its four boxes show the current record's Domain, ServerHost, SSHPort
// and the deciphered password; Accept writes them into the pending record (the password
// enciphered), stores it, hands the Domain to the maintenance window as its current server and
// starts the verification login, whose result a window of its own tells (VerificationWindow,
// which outlives the editor). Cancel, Esc and the close box discard the pending change.
class AddServer : public QDialog {
    Q_OBJECT

public:
    enum class Outcome {
        Stored,     // Accept stored the record
        Cancelled,  // the dialog was closed without storing
        NotFound,   // Edit: no record has the Domain any more; the dialog was not shown
        NotOpened,  // the store could not be opened; the dialog was not shown
    };
    // Where Accept puts the Domain it stores: the maintenance window's Selected.
    using SelectedSink = std::function<void(const QString& domain)>;
    // Told after Edit stored a change of the server's host, port, user or password, with the
    // record as it was before: whoever keeps connections for that login ends them.
    using LoginChanged = std::function<void(const store::ServerRecord& before)>;
    // Told when a verification window's "Accept host key..." is pressed, with the server's Domain
    // (VerificationWindow::acceptHostKeyRequested); it may come after the editor has gone. The
    // host-key dialog it opened, or nullptr: once the dialog stores the key, the verification
    // window logs in again.
    using HostKeyRequested = std::function<HostKeyDialog*(const QString& domain)>;

    AddServer(const app::Settings& settings, QString storeFile, SelectedSink setSelected, QWidget* parent = nullptr);
    ~AddServer() override;

    // The two openings: load the dialog afresh in its mode, show it modally and return when it
    // has closed.
    static Outcome OpenForAdd(const app::Settings& settings, const QString& storeFile, SelectedSink setSelected,
                              QWidget* parent, HostKeyRequested hostKeyRequested = {});
    static Outcome OpenForEdit(const app::Settings& settings, const QString& storeFile, SelectedSink setSelected,
                               const QString& domain, QWidget* parent, LoginChanged loginChanged = {},
                               HostKeyRequested hostKeyRequested = {});

    // The steps of the openings before the dialog is shown. Anything but Stored (which they
    // never return) means, after a style 16 message, that the dialog cannot be shown.
    enum class Prepared { Ready, NotFound, NotOpened };
    Prepared prepareForAdd();
    Prepared prepareForEdit(const QString& domain);

    // The dialog's handlers.
    void CheckRequired();
    void AddBut_Click();     // Accept
    void CancelBut_Click();  // Cancel

    bool stored() const { return m_stored; }
    void setLoginChanged(LoginChanged loginChanged) { m_loginChanged = std::move(loginChanged); }
    void setHostKeyRequested(HostKeyRequested hostKeyRequested) { m_hostKeyRequested = std::move(hostKeyRequested); }

    QLineEdit* domainBox() const { return m_domainBox; }
    QLineEdit* serverHostBox() const { return m_serverHostBox; }
    QLineEdit* sshPortBox() const { return m_sshPortBox; }
    QLineEdit* passwordBox() const { return m_passwordBox; }
    QPushButton* addButton() const { return m_addBut; }
    QPushButton* cancelButton() const { return m_cancelBut; }
    // Says why the password box is empty when a stored password could not be read.
    QLabel* passwordNote() const { return m_passwordNote; }
    QGroupBox* notificationsFrame() const { return m_frame1; }
    store::ServerCursor& servers() { return m_servers; }

public slots:
    // Esc, the close box and Cancel: the pending change is discarded.
    void reject() override;

private:
    bool openStore();
    void showCurrentRecord();
    // The note beside the password field while it is empty.
    void showPasswordNote();
    void writeBoxesIntoRecord(const QByteArray& encipheredPassword);
    void startVerificationLogin(const QString& domain);
    void report(const QString& text);

    const app::Settings& m_settings;
    SelectedSink m_setSelected;
    LoginChanged m_loginChanged;
    HostKeyRequested m_hostKeyRequested;
    std::optional<store::ServerRecord> m_before;  // Edit: the record as it was opened
    store::ServerCursor m_servers;
    bool m_stored = false;

    QLineEdit* m_domainBox = nullptr;
    QLineEdit* m_serverHostBox = nullptr;
    QLineEdit* m_sshPortBox = nullptr;
    QLineEdit* m_passwordBox = nullptr;
    QPushButton* m_addBut = nullptr;
    QPushButton* m_cancelBut = nullptr;
    QGroupBox* m_frame1 = nullptr;
    QLabel* m_passwordNote = nullptr;
    QString m_unreadableNote;  // Edit mode: why the stored password could not be read; empty: none
};

}  // namespace quorrin::maintenance
