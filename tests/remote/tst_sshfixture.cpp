// The tests' SSH servers go on letting their password logins in when the machine's user files
// are replaced while they run, as useradd and userdel replace /etc/shadow and /etc/passwd (a
// new file renamed over the old one). The machine's own files are never touched: this test
// process works in a mount namespace of its own, over an /etc of its own (an overlay of the
// machine's), in which it plays useradd.

#include "remote/ClientFactory.h"
#include "remote/ProbeWait.h"
#include "remote/ProgramSettings.h"
#include "remote/Session.h"
#include "support/HistoryFixture.h"
#include "support/SshServers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>

using namespace quorrin;
using namespace quorrin::testsupport;

namespace {

// Set by main: this test process has a mount namespace of its own.
bool privateMounts = false;

// Lays an overlay of the machine's /etc over /etc, in this process's namespace only; what is
// written there afterwards goes to a tmpfs under folder.
QString overlayEtc(const QString& folder)
{
    const QByteArray layer = QFile::encodeName(folder);
    if (::mount("tmpfs", layer.constData(), "tmpfs", 0, "mode=0700") != 0)
        return QStringLiteral("cannot mount a tmpfs on %1: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (!QDir(folder).mkdir(QStringLiteral("upper")) || !QDir(folder).mkdir(QStringLiteral("work")))
        return QStringLiteral("cannot make the overlay's folders in ") + folder;
    const QByteArray options = "lowerdir=/etc,upperdir=" + layer + "/upper,workdir=" + layer + "/work";
    if (::mount("overlay", "/etc", "overlay", 0, options.constData()) != 0)
        return QStringLiteral("cannot lay an overlay over /etc: ") + QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

// What useradd does to a user file: a new file beside it, renamed over it.
bool replaceByRename(const QString& path, const QByteArray& addedLine)
{
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = old.readAll() + addedLine;
    old.close();
    const QString fresh = path + QLatin1Char('+');
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

}  // namespace

class SshFixtureTest : public QObject {
    Q_OBJECT

private slots:
    void passwordLoginsSurviveAUseraddOnTheMachine_data()
    {
        QTest::addColumn<QString>("loginUser");  // empty: root
        QTest::newRow("root") << "";
        QTest::newRow("a login user of the server's own") << "quorrinmon";
    }

    void passwordLoginsSurviveAUseraddOnTheMachine()
    {
        QFETCH(QString, loginUser);
        QUORRIN_SKIP_WITHOUT_SSH_SERVERS();
        if (!privateMounts)
            QSKIP("playing useradd on an /etc of this test's own needs a mount namespace of its own (root)");
        QTemporaryDir layer;
        QVERIFY(layer.isValid());
        const QString overlaid = overlayEtc(layer.path());
        QVERIFY2(overlaid.isEmpty(), qPrintable(overlaid));
        const auto restore = qScopeGuard([&layer] {
            ::umount2("/etc", MNT_DETACH);
            ::umount2(QFile::encodeName(layer.path()).constData(), MNT_DETACH);
        });

        SshServers servers;
        SshServerSetup setup;
        setup.loginUser = loginUser;
        if (!loginUser.isEmpty())
            setup.rootLogin = RootLogin::Refused;
        const int index = servers.start(setup);
        QVERIFY2(index >= 0, qPrintable(servers.errorString()));
        store::LoginCredentials credentials = servers.server(index).credentials();
        if (!loginUser.isEmpty())
            credentials.user = loginUser;
        const QString capture = servers.folderPath() + QStringLiteral("/~capture.tmp");
        const std::unique_ptr<remote::Client> client = remote::makeClient(remote::ProgramSettings());
        remote::Session session;

        const remote::ProbeRunEnd before = remote::runProbe(*client, session, remote::Probe::Status, credentials,
                                                            capture, 30);
        QVERIFY2(before.outcome.kind == remote::ProbeOutcome::Answered, qPrintable(remote::reasonText(before.outcome)));

        QVERIFY(replaceByRename(QStringLiteral("/etc/shadow"), "quorrinnew:!:19000:0:99999:7:::\n"));
        QVERIFY(
            replaceByRename(QStringLiteral("/etc/passwd"), "quorrinnew:x:4242:4242::/nonexistent:/usr/sbin/nologin\n"));

        const remote::ProbeRunEnd after = remote::runProbe(*client, session, remote::Probe::Status, credentials,
                                                           capture, 30);
        QVERIFY2(after.outcome.kind == remote::ProbeOutcome::Answered, qPrintable(remote::reasonText(after.outcome)));
    }
};

int main(int argc, char** argv)
{
    // A mount namespace of this process's own, made before any thread starts.
    privateMounts = enterPrivateMounts();
    QCoreApplication application(argc, argv);
    SshFixtureTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sshfixture.moc"
