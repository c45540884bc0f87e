// The host-key dialog, offscreen, against a real OpenSSH server with plink: it shows the key the
// server presents by type and fingerprint, a changed key with both fingerprints and a warning,
// and stores the key only when accepted, a changed one only after the second question.

#include "maintenance/HostKeyDialog.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/HostKeyText.h"
#include "remote/ProbeWait.h"
#include "remote/Session.h"
#include "support/RecordingMessageBoxes.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace quorrin;
using namespace quorrin::testsupport;

namespace {

// A key no test server has, as PuTTY caches it, and its fingerprint.
constexpr char kOtherPuttyValue[] = "0x3b41da2c51857332e092f89398c6c807afebcf5bde6c696f5a332562241b9889,"
                                    "0x6feb3634758cc5e43c65990c253714d617049807b2a2b94e546b098db397dc61";
// This must stay the fingerprint of the value above: plantKey() writes the value into the cache,
// and the changed row expects the dialog to show this text for it. Replacing one means recomputing
// the other.
constexpr char kOtherFingerprint[] = "SHA256:Cs5BvM4FYCNVxmkpzva3o22ph8ErnlU/n4FbBbH6748";

}  // namespace

// Servers and client are started once and shared by the tests. The cache file is the state that
// changes between rows, so each data row begins by rewriting it with plantKey().
class HostKeyDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        QVERIFY(m_work.isValid());
        becomeSubreaper();
        m_servers = std::make_unique<SshServers>();
        QVERIFY2(m_servers->start(SshServerSetup()) == 0, qPrintable(m_servers->errorString()));
        // Taken after the servers have started and before a row touches the file. plantKey()
        // rebuilds the cache from this copy, so a key stored by one row does not reach the next.
        QFile cache(cachePath());
        QVERIFY(cache.open(QIODevice::ReadOnly));
        m_cache = cache.readAll();
        m_client = remote::makeClient(remote::ProgramSettings());
    }

    void acceptsTheShownKeyAndAsksTwiceForAChangedOne_data()
    {
        QTest::addColumn<bool>("changed");   // the cache holds another key of the server
        QTest::addColumn<bool>("confirm");   // the answer to the second question
        QTest::addColumn<int>("questions");  // how many second questions were asked
        QTest::addColumn<bool>("stored");
        QTest::newRow("unknown key accepted") << false << false << 0 << true;
        QTest::newRow("changed key, second question refused") << true << false << 1 << false;
        QTest::newRow("changed key, both confirmed") << true << true << 1 << true;
    }

    void acceptsTheShownKeyAndAsksTwiceForAChangedOne()
    {
        QFETCH(bool, changed);
        QFETCH(bool, confirm);
        QFETCH(int, questions);
        QFETCH(bool, stored);
        // The cache has to be in place before the dialog is shown, because the dialog reads the
        // server's key without a click and compares it with what is cached.
        plantKey(changed);
        RecordingMessageBoxes boxes;
        boxes.answerer = [confirm](const RecordingMessageBoxes::Shown&) {
            return confirm ? ui::MessageAnswer::Yes : ui::MessageAnswer::No;
        };

        maintenance::HostKeyDialog dialog(QStringLiteral("web1"), m_servers->server(0).credentials(), *m_client);
        dialog.show();
        QSignalSpy keyStored(&dialog, &maintenance::HostKeyDialog::keyStored);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.acceptButton()->isEnabled(), 30000);
        const QString shown = dialog.textLabel()->text();
        const remote::PresentedKey key = serverKey();
        QVERIFY2(shown.contains(key.type) && shown.contains(key.fingerprint), qPrintable(shown));
        // For an unknown key neither the word nor the other fingerprint may appear, so both checks
        // compare with the row's flag instead of just looking for the text.
        QCOMPARE(shown.contains(QLatin1String("CHANGED")), changed);
        QCOMPARE(shown.contains(QLatin1String(kOtherFingerprint)), changed);
        QCOMPARE(dialog.acceptButton()->text(),
                 changed ? QStringLiteral("&Replace key...") : QStringLiteral("&Accept key"));

        QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 30000);
        QCOMPARE(boxes.ofStyle(ui::YesNoWarning).size(), questions);
        QCOMPARE(keyStored.size(), stored ? 1 : 0);
        // A separate login attempt checks the cache itself, not what the dialog claims. After a
        // refusal the planted key is still there, so the outcome stays HostKeyChanged.
        QCOMPARE(probe(),
                 stored ? remote::ProbeOutcome::Answered
                        : (changed ? remote::ProbeOutcome::HostKeyChanged : remote::ProbeOutcome::HostKeyUnknown));
        if (stored)
            QVERIFY2(dialog.textLabel()->text().contains(QLatin1String("accepted and stored")),
                     qPrintable(dialog.textLabel()->text()));
        else  // refused at the second question: the dialog still offers the replacement
            QVERIFY(dialog.acceptButton()->isEnabled());
    }

    void cannotReadAKeyOfAServerThatIsNotThere()
    {
        // A copy, so the port set on the next line does not alter the credentials the other test
        // uses.
        store::LoginCredentials credentials = m_servers->server(0).credentials();
        credentials.port = QString::number(SshServers::refusedPort());
        maintenance::HostKeyDialog dialog(QStringLiteral("gone"), credentials, *m_client);
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.busy(), 30000);
        QVERIFY(!dialog.acceptButton()->isEnabled());
        QVERIFY2(dialog.textLabel()->text().contains(QLatin1String("cannot be read: connection refused")),
                 qPrintable(dialog.textLabel()->text()));
    }

private:
    QString cachePath() const { return m_servers->homePath() + QStringLiteral("/.putty/sshhostkeys"); }

    remote::PresentedKey serverKey() const
    {
        const std::optional<remote::HostKey> key = remote::knownHostsKey(m_servers->knownHostsLine(0).toUtf8());
        return key ? remote::presentedKey(*key) : remote::PresentedKey();
    }

    // PuTTY's cache without the server's key, or with another key in its place.
    void plantKey(bool other)
    {
        // PuTTY names an entry by key type, port and host, for example ssh-ed25519@2222:127.0.0.1.
        // The host must be written as the login uses it, or the entry is not found.
        const QByteArray name = remote::puttyCacheName(QStringLiteral("ssh-ed25519"), m_servers->server(0).portText(),
                                                       QStringLiteral("127.0.0.1"))
                                    .toUtf8();
        QByteArray cache;
        for (const QByteArray& line : m_cache.split('\n')) {
            if (!line.isEmpty() && !line.startsWith(name + ' '))
                cache += line + '\n';
        }
        if (other)
            cache += name + ' ' + kOtherPuttyValue + '\n';
        // The file is local, so its destructor flushes and closes it on return, before the dialog
        // or a probe reads the cache.
        QFile file(cachePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cache);
    }

    // Logs in with a new Session each time, so the result depends on the cache file and not on an
    // earlier connection.
    remote::ProbeOutcome::Kind probe()
    {
        remote::Session session;
        return remote::runProbe(*m_client, session, remote::Probe::Status, m_servers->server(0).credentials(),
                                m_work.filePath(QStringLiteral("~mirl.tmp")), 30)
            .outcome.kind;
    }

    // Members are destroyed from the last to the first: the client goes before the servers, and
    // the temporary directory goes last.
    QTemporaryDir m_work;
    std::unique_ptr<SshServers> m_servers;
    std::unique_ptr<remote::Client> m_client;
    QByteArray m_cache;
};

QTEST_MAIN(HostKeyDialogTest)
#include "tst_hostkeydialog.moc"
