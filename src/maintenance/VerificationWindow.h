#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quorrin::maintenance {

class ServerVerification;

// The window of one verification login (maintenance/ServerVerification.h): a window of its own
// that blocks no other, titled after the server, saying "Verifying web1..." while the login
// runs, then "Server Verified!" or why the login failed, until it is closed (Close, Escape or its
// close box; it is destroyed then, with a login still running). When the host key is why it
// failed, "Accept host key..." asks for the key through acceptHostKeyRequested(); once it is
// stored, verifyAgain() logs in again and the window tells that login.
class VerificationWindow : public QWidget {
    Q_OBJECT

public:
    // Takes the verification, which must not have started; start() starts it. Opened over the
    // window that owner belongs to, which does not block it when it is modal.
    VerificationWindow(ServerVerification* verification, QWidget* owner = nullptr);
    ~VerificationWindow() override;

    ServerVerification& verification() const { return *m_verification; }
    QLabel* resultLabel() const { return m_result; }
    QPushButton* acceptHostKeyButton() const { return m_acceptHostKey; }
    QPushButton* closeButton() const { return m_close; }

    // Logs in again and tells it, when the last login has ended (the host key was accepted).
    void verifyAgain();

signals:
    // "Accept host key..." for the server of domain.
    void acceptHostKeyRequested(const QString& domain);

private:
    void showState();

    ServerVerification* m_verification;
    QLabel* m_result = nullptr;
    QPushButton* m_acceptHostKey = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace quorrin::maintenance
