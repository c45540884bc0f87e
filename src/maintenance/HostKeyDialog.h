#pragma once

// The host-key dialog of one server: it reads the host key the server presents, shows its type
// and SHA-256 fingerprint and whether the SSH client knows it, and accepts it where the client
// looks it up (remote::HostKeyCheck, which the client makes). A changed key is shown with the
// fingerprint of the known one and a warning, and is replaced only after a second question. It
// does not block: the client's programs run while the other windows go on.

#include "store/LoginCredentials.h"

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QPushButton;

namespace quorrin::remote {
class Client;
class HostKeyCheck;
struct HostKeyReading;
struct HostKeyStoring;
}  // namespace quorrin::remote

namespace quorrin::maintenance {

class HostKeyDialog : public QDialog {
    Q_OBJECT

public:
    // Starts reading the key at once; the dialog is shown by the caller.
    HostKeyDialog(const QString& domain, const store::LoginCredentials& credentials, const remote::Client& client,
                  QWidget* parent = nullptr);
    ~HostKeyDialog() override;

    // Opens the dialog for a stored server, without a modal loop, over parent, and deletes it
    // when it closes; a record that yields no credentials is told in a message box instead.
    // The dialog, or nullptr.
    static HostKeyDialog* openFor(const store::ServerRecord& record, const store::CipherSettings& cipher,
                                  const remote::Client& client, QWidget* parent);

    // For tests: what is shown, and the buttons.
    QLabel* textLabel() const { return m_text; }
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* readAgainButton() const { return m_readAgain; }
    QPushButton* closeButton() const { return m_close; }
    bool busy() const;

signals:
    // The key was stored: the next probe of the server finds it.
    void keyStored(const QString& domain);

private:
    void readKey();
    void showReading(const remote::HostKeyReading& reading);
    void showStoring(const remote::HostKeyStoring& storing);
    void acceptKey();

    QString m_domain;
    std::unique_ptr<remote::HostKeyCheck> m_check;
    std::unique_ptr<remote::HostKeyReading> m_reading;  // the last one shown
    QLabel* m_text = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_readAgain = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace quorrin::maintenance
