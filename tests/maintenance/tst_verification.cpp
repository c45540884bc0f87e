// The verification login after the editor's Accept, with the real plink and ssh against real
// servers: its window says "Verifying web1...", then "Server Verified!" or the reason in the
// grid's words, blocks nothing while the maintenance window is modal, and offers the host key
// when that is the reason: once the key is accepted in the host-key dialog it opens, the window
// logs in again and says "Server Verified!".

#include "MaintenanceFixture.h"

#include "maintenance/HostKeyDialog.h"
#include "maintenance/ServerVerification.h"
#include "maintenance/VerificationWindow.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "support/OpenSshHome.h"
#include "support/SshServers.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using namespace quorrin;
using maintenance::AddServer;
using maintenance::VerificationWindow;
using maintenancetest::Fixture;

class TestVerification : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void resultIsShown_data();
    void resultIsShown();
    void windowIsNotBlockedByTheMaintenanceWindow();

private:
    // The verification windows open now.
    static QList<VerificationWindow*> windows();
    void setClient(const QString& client);
    // Adds web1 through the editor with the host, port and password given.
    void addThroughEditor(const QString& port, const QString& password, QWidget* parent = nullptr,
                          const QString& domain = QStringLiteral("web1"));

    std::unique_ptr<testsupport::SshServers> m_servers;
    std::unique_ptr<testsupport::OpenSshHome> m_home;
    QByteArray m_knownHosts;
    std::unique_ptr<Fixture> m_fixture;
    QStringList m_hostKeyRequests;
    std::unique_ptr<remote::Client> m_hostKeyClient;
    QPointer<maintenance::HostKeyDialog> m_hostKeyDialog;
};

void TestVerification::initTestCase()
{
    QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
    if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty())
        QSKIP("the OpenSSH client ssh (openssh-client) is not on PATH");
    m_servers = std::make_unique<testsupport::SshServers>();
    QVERIFY2(m_servers->start() >= 0, qPrintable(m_servers->errorString()));
    m_home = std::make_unique<testsupport::OpenSshHome>(*m_servers);
    QVERIFY2(m_home->isValid(), qPrintable(m_home->errorString()));
    QVERIFY(m_home->knowAllServers());
    m_knownHosts = m_home->sshFile(QStringLiteral("known_hosts"));
}

void TestVerification::cleanupTestCase()
{
    m_home.reset();
    m_servers.reset();
}

void TestVerification::init()
{
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->isValid());
    m_hostKeyRequests.clear();
    m_hostKeyClient.reset();
}

void TestVerification::cleanup()
{
    for (VerificationWindow* window : windows())
        delete window;
    delete m_hostKeyDialog.data();
    m_fixture.reset();
    if (m_home)
        QVERIFY(m_home->writeSshFile(QStringLiteral("known_hosts"), m_knownHosts));
}

QList<VerificationWindow*> TestVerification::windows()
{
    QList<VerificationWindow*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<VerificationWindow*>(widget))
            found.append(window);
    }
    return found;
}

void TestVerification::setClient(const QString& client)
{
    remote::ProgramSettings& programs = m_fixture->store->settings.programs;
    programs.plinkProgram = QStringLiteral("plink");
    if (client == QLatin1String("openssh")) {
        programs.sshClient = remote::SshClient::OpenSsh;
        programs.askpassProgram = QStringLiteral(QUORRIN_ASKPASS_PROGRAM);
    }
}

void TestVerification::addThroughEditor(const QString& port, const QString& password, QWidget* parent,
                                        const QString& domain)
{
    AddServer dialog(
        m_fixture->settings(), m_fixture->storeFile(), [](const QString&) {}, parent);
    // The host-key dialog of the server the test added, as the monitor opens it.
    dialog.setHostKeyRequested([this, port](const QString& domain) -> maintenance::HostKeyDialog* {
        m_hostKeyRequests.append(domain);
        store::LoginCredentials credentials = m_servers->server(0).credentials();
        credentials.port = port;
        m_hostKeyClient = remote::makeClient(m_fixture->store->settings.programs);
        m_hostKeyDialog = new maintenance::HostKeyDialog(domain, credentials, *m_hostKeyClient);
        m_hostKeyDialog->show();
        return m_hostKeyDialog;
    });
    QCOMPARE(dialog.prepareForAdd(), AddServer::Prepared::Ready);
    dialog.show();
    QTest::keyClicks(dialog.domainBox(), domain);
    dialog.serverHostBox()->insert(QStringLiteral("127.0.0.1"));
    QTest::keyClicks(dialog.sshPortBox(), port);
    dialog.passwordBox()->insert(password);
    dialog.addButton()->click();
    QVERIFY(m_fixture->boxes->shown.isEmpty());
    QVERIFY(!dialog.isVisible());
}

void TestVerification::resultIsShown_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("shown");   // the window's text once the login has ended
    QTest::addColumn<bool>("offersKey");  // "Accept host key..." is shown

    const QString refused = QStringLiteral("Not verified: connection refused (no SSH server listens on that port)");
    const QString denied = QStringLiteral("Not verified: access denied (wrong password?)");
    QTest::newRow("plink, verified") << "plink"
                                     << "as started"
                                     << "Server Verified!" << false;
    QTest::newRow("plink, unknown host key") << "plink"
                                             << "unknown host key"
                                             << "Not verified: host key not accepted yet" << true;
    QTest::newRow("plink, wrong password") << "plink"
                                           << "wrong password" << denied << false;
    QTest::newRow("plink, closed port") << "plink"
                                        << "closed port" << refused << false;
    QTest::newRow("openssh, verified") << "openssh"
                                       << "as started"
                                       << "Server Verified!" << false;
    QTest::newRow("openssh, unknown host key") << "openssh"
                                               << "unknown host key"
                                               << "Not verified: host key not accepted yet" << true;
    QTest::newRow("openssh, wrong password") << "openssh"
                                             << "wrong password" << denied << false;
    QTest::newRow("openssh, closed port") << "openssh"
                                          << "closed port" << refused << false;
}

void TestVerification::resultIsShown()
{
    QFETCH(QString, client);
    QFETCH(QString, situation);
    QFETCH(QString, shown);
    QFETCH(bool, offersKey);
    setClient(client);
    const testsupport::SshServer& server = m_servers->server(0);
    QString port = server.portText();
    QString password = server.setup.password;

    // PuTTY's host-key cache is PUTTYDIR's; ssh's is ~/.ssh/known_hosts.
    QTemporaryDir emptyCache;
    QVERIFY(emptyCache.isValid());
    const QByteArray puttyDir = qgetenv("PUTTYDIR");
    const auto restore = qScopeGuard([&] { qputenv("PUTTYDIR", puttyDir); });
    if (situation == QLatin1String("unknown host key")) {
        qputenv("PUTTYDIR", QFile::encodeName(emptyCache.path()));
        QVERIFY(m_home->writeSshFile(QStringLiteral("known_hosts"), QByteArray()));
    } else if (situation == QLatin1String("wrong password")) {
        password = QStringLiteral("not-the-password");
    } else if (situation == QLatin1String("closed port")) {
        port = QString::number(testsupport::SshServers::refusedPort());
    }
    const int loginsBefore = m_servers->logins(0);

    addThroughEditor(port, password);

    // The editor has gone; its window tells the login, which has not ended yet.
    QCOMPARE(windows().size(), 1);
    VerificationWindow* window = windows().first();
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    QCOMPARE(window->resultLabel()->text(), QStringLiteral("Verifying web1..."));
    QVERIFY(!window->acceptHostKeyButton()->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(window->verification().state() != maintenance::ServerVerification::State::Verifying,
                             30000);
    QCOMPARE(window->resultLabel()->text(), shown);
    QCOMPARE(window->acceptHostKeyButton()->isVisible(), offersKey);
    // A screen reader meets a window named by its title, which tells the result.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::Window);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Verification of web1"));
    QCOMPARE(accessible->text(QAccessible::Description), shown);
    QCOMPARE(m_servers->logins(0), loginsBefore + (situation == QLatin1String("as started") ? 1 : 0));
    if (offersKey) {
        window->acceptHostKeyButton()->click();
        QCOMPARE(m_hostKeyRequests, QStringList{"web1"});
        QVERIFY(m_hostKeyDialog);
        QTRY_VERIFY_WITH_TIMEOUT(m_hostKeyDialog->acceptButton()->isEnabled(), 30000);
        QCOMPARE(window->resultLabel()->text(), shown);  // nothing is tried before the key is stored
        m_hostKeyDialog->acceptButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(window->resultLabel()->text(), QStringLiteral("Server Verified!"), 30000);
        QVERIFY(!window->acceptHostKeyButton()->isVisible());
        QCOMPARE(m_servers->logins(0), loginsBefore + 1);
    }

    // It stays until it is closed.
    QTest::qWait(100);
    QVERIFY(window->isVisible());
    const QPointer<VerificationWindow> closed(window);
    window->closeButton()->click();
    QTRY_VERIFY(closed.isNull());
}

// While the maintenance window is modal over everything, the verification window opened from
// its editor takes the user's input all the same, and it outlives the maintenance window.
void TestVerification::windowIsNotBlockedByTheMaintenanceWindow()
{
    setClient(QStringLiteral("openssh"));
    const testsupport::SshServer& server = m_servers->server(0);
    auto maintenance = std::make_unique<QDialog>();
    maintenance->setWindowTitle(QStringLiteral("Server Maintenance"));
    maintenance->setModal(true);
    maintenance->show();
    QVERIFY(QTest::qWaitForWindowExposed(maintenance.get()));
    QCOMPARE(QApplication::activeModalWidget(), maintenance.get());

    addThroughEditor(server.portText(), server.setup.password, maintenance.get());
    QCOMPARE(windows().size(), 1);
    const QPointer<VerificationWindow> first(windows().first());
    QVERIFY(QTest::qWaitForWindowExposed(first.data()));
    QTRY_COMPARE_WITH_TIMEOUT(first->resultLabel()->text(), QStringLiteral("Server Verified!"), 30000);
    // A click that a window blocked by the modal one would never get.
    // (Sent to the window as the window system sends it: only that path knows about blocking.)
    const QPoint at = first->closeButton()->mapTo(first.data(), first->closeButton()->rect().center());
    QTest::mouseClick(first->windowHandle(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(first.isNull());
    QCOMPARE(QApplication::activeModalWidget(), maintenance.get());

    addThroughEditor(server.portText(), server.setup.password, maintenance.get(), QStringLiteral("web2"));
    QCOMPARE(windows().size(), 1);
    const QPointer<VerificationWindow> second(windows().first());
    QCOMPARE(second->resultLabel()->text(), QStringLiteral("Verifying web2..."));
    maintenance.reset();
    QTRY_COMPARE_WITH_TIMEOUT(second->resultLabel()->text(), QStringLiteral("Server Verified!"), 30000);
    QVERIFY(second->isVisible());
    QTest::keyClick(second.data(), Qt::Key_Escape);
    QTRY_VERIFY(second.isNull());
}

QTEST_MAIN(TestVerification)
#include "tst_verification.moc"
