// The real programs as processes, without a display: quorrin-store's private store, its
// warning and the passwords it takes, and the monitor (on the offscreen platform) warning about a store that others can
// read.

#include "store/Cipher.h"
#include "store/LoginCredentials.h"
#include "store/ServerCursor.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kProgramMs = 30000;

unsigned fileMode(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 01000000;
    return info.st_mode & 07777;
}

struct Finished {
    bool ok = false;  // ended by itself
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

const QString kStore = QStringLiteral(QUORRIN_STORE_PROGRAM);
const QString kCheck = QStringLiteral(QUORRIN_CHECK_PROGRAM);
const QString kMonitor = QStringLiteral(QUORRIN_MONITOR_PROGRAM);

// A working directory with its own settings folder, and the programs run in it.
class ProgramRun {
public:
    bool isValid() const { return m_dir.isValid() && QDir(m_dir.path()).mkpath(QStringLiteral("work")); }
    QString workPath() const { return m_dir.filePath(QStringLiteral("work")); }
    QString storeFile() const { return QDir(workPath()).filePath(QStringLiteral("Servers.mdb")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    QString settingsFile() const { return m_dir.filePath(QStringLiteral("config/Quorrin/RemoteServerMonitor.ini")); }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }

    // Writes the settings file with these cipher values, as the monitor would have made it.
    bool writeSettings(const quorrin::store::CipherSettings& cipher) const
    {
        if (!QDir().mkpath(QFileInfo(settingsFile()).absolutePath()))
            return false;
        QFile file(settingsFile());
        return file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && file.write(quorrin::testsupport::settingsIni(cipher)) > 0;
    }
    QString path() const { return m_dir.path(); }

    // The usual start: the run's folders, the settings file with a random cipher of the run's own
    // (cipher()), and the store made by quorrin-store init. False when a step fails.
    bool init()
    {
        m_cipher = quorrin::testsupport::randomCipherSettings();
        if (!isValid() || !writeSettings(m_cipher))
            return false;
        const Finished made = run({kStore, QStringLiteral("init")});
        if (!made.ok || made.exitCode != 0)
            qWarning().noquote() << "quorrin-store init failed:" << made.err;
        return made.ok && made.exitCode == 0;
    }
    const quorrin::store::CipherSettings& cipher() const { return m_cipher; }

    // The start of a run whose probes never end: the store made by quorrin-store init with a
    // server of each name at 127.0.0.1 on that port (where nothing ever answers), each with a
    // password of its own that no client reads, and ConcurrentProbes=concurrent in the settings
    // when it is above 0. False when a step fails.
    bool storeSilentServers(const QStringList& domains, const QString& port, int concurrent)
    {
        if (!isValid() || run({kStore, QStringLiteral("init")}).exitCode != 0)
            return false;
        for (qsizetype i = 0; i < domains.size(); ++i) {
            const QStringList add{kStore,
                                  QStringLiteral("add"),
                                  domains[i],
                                  QStringLiteral("--host"),
                                  QStringLiteral("127.0.0.1"),
                                  QStringLiteral("--port"),
                                  port};
            if (run(add, QStringLiteral("Never-Read-%1\n").arg(i + 1).toLatin1()).exitCode != 0)
                return false;
        }
        if (concurrent <= 0)
            return true;
        QFile settings(settingsFile());
        return settings.open(QIODevice::Append)
            && settings.write("ConcurrentProbes=" + QByteArray::number(concurrent) + "\n") > 0;
    }

    // Runs the command (a program and its arguments) to its end.
    Finished run(const QStringList& command, const QByteArray& input = QByteArray())
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(workPath());
        process.start(command.first(), command.mid(1));
        process.write(input);
        process.closeWriteChannel();
        Finished result;
        result.ok = process.waitForFinished(kProgramMs) && process.exitStatus() == QProcess::NormalExit;
        if (!result.ok) {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

private:
    QTemporaryDir m_dir;
    quorrin::store::CipherSettings m_cipher;
};

// A user made up for the tests: no account has this id.
constexpr int kOtherUid = 54321;

// The command run as that user, through setpriv.
QStringList asOtherUser(const QStringList& command)
{
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(kOtherUid),
                       QStringLiteral("--regid=%1").arg(kOtherUid), QStringLiteral("--clear-groups")}
    + command;
}

// The command run with another umask first.
QStringList withUmask(const QString& mask, const QStringList& command)
{
    return QStringList{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("umask %1; exec \"$@\"").arg(mask),
                       QStringLiteral("sh")}
    + command;
}

// plink processes, not yet ended, whose argument list names the port.
QList<qint64> plinkProcessesFor(const QString& port)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open || text.mid(open + 1, close - open - 1) != "plink"
            || text.mid(close + 2, 1) == "Z")
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i] == "-P" && arguments[i + 1] == port.toUtf8())
                found << pid;
        }
    }
    return found;
}

bool chownTree(const QString& path, int uid)
{
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(uid), path})
        == 0;
}

}  // namespace

class TestPrograms : public QObject {
    Q_OBJECT

private slots:
    void initStoreIsPrivateWhateverTheUmask();
    void storeOptionNamesTheStore_data();
    void storeOptionNamesTheStore();
    void aMissingStoreIsToldWithWhereToFindOne_data();
    void aMissingStoreIsToldWithWhereToFindOne();
    void storeThatOthersCanReadIsReportedOnce_data();
    void storeThatOthersCanReadIsReportedOnce();
    void addTakesThePasswordsTheEditorTakes_data();
    void addTakesThePasswordsTheEditorTakes();
    void addTakesALoginUser_data();
    void addTakesALoginUser();
    void addRefusesWhatNoClientCanUse_data();
    void addRefusesWhatNoClientCanUse();
    void settingsOfAnotherUserAreRefused();
    void signalMidProbeLeavesNothingBehind_data();
    void signalMidProbeLeavesNothingBehind();
    void leftoversOfKilledRunsAreRemovedAtStart_data();
    void leftoversOfKilledRunsAreRemovedAtStart();
    void addRefusesADuplicateDomain_data();
    void addRefusesADuplicateDomain();
    void plantedFilesAreRefusedWithoutWaiting_data();
    void plantedFilesAreRefusedWithoutWaiting();
};

void TestPrograms::initStoreIsPrivateWhateverTheUmask()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const Finished init = run.run(withUmask(QStringLiteral("000"), {kStore, QStringLiteral("init")}));
    QVERIFY2(init.ok && init.exitCode == 0, init.err.constData());
    QCOMPARE(fileMode(run.storeFile()), 0600u);
    QCOMPARE(QDir(run.workPath()).entryList(QDir::Files), QStringList{QStringLiteral("Servers.mdb")});
}

void TestPrograms::storeOptionNamesTheStore_data()
{
    QTest::addColumn<QStringList>("initOptions");  // around "init"
    QTest::addColumn<QStringList>("addOptions");   // after "add alpha"
    const QString file = QStringLiteral("../elsewhere/Mine.mdb");
    QTest::newRow("before the command") << QStringList{"--store", file} << QStringList{"--store", file};
    QTest::newRow("joined, after the command")
        << QStringList{"--store=" + file} << QStringList{"--port", "2222", "--store=" + file};
}

void TestPrograms::storeOptionNamesTheStore()
{
    QFETCH(QStringList, initOptions);
    QFETCH(QStringList, addOptions);
    ProgramRun run;
    QVERIFY(run.init());
    QVERIFY(QFile::remove(run.storeFile()));
    QVERIFY(QDir(run.path()).mkpath(QStringLiteral("elsewhere")));
    const QString other = run.path() + QStringLiteral("/elsewhere/Mine.mdb");

    const Finished made = run.run(QStringList{kStore} + initOptions + QStringList{QStringLiteral("init")});
    QVERIFY2(made.ok && made.exitCode == 0, made.err.constData());
    QVERIFY2(made.out.contains(QFile::encodeName(other)), made.out.constData());
    QCOMPARE(fileMode(other), 0600u);
    const Finished added = run.run(QStringList{kStore, QStringLiteral("add"), QStringLiteral("alpha")} + addOptions,
                                   "Some-Password-1\n");
    QVERIFY2(added.ok && added.exitCode == 0, added.err.constData());

    quorrin::store::ServerCursor cursor(other);
    cursor.open();
    QVERIFY(cursor.FindFirst(QStringLiteral("alpha")));
    QVERIFY(!QFile::exists(run.storeFile()));  // nothing in the working directory

    const Finished bare = run.run({kStore, QStringLiteral("init"), QStringLiteral("--store")});
    QCOMPARE(bare.exitCode, 2);
    QVERIFY2(bare.err.contains("--store needs a file"), bare.err.constData());
}

void TestPrograms::aMissingStoreIsToldWithWhereToFindOne_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("menuStoreExists");
    QTest::newRow("quorrin-store add, the menu's store made") << QStringList{kStore, "add", "alpha"} << 1 << true;
    QTest::newRow("quorrin-store add, no store anywhere") << QStringList{kStore, "add", "alpha"} << 1 << false;
    QTest::newRow("quorrin-check -H") << QStringList{kCheck, "-H", "alpha"} << 3 << true;
    QTest::newRow("quorrin-check --all") << QStringList{kCheck, "--all"} << 3 << false;
}

void TestPrograms::aMissingStoreIsToldWithWhereToFindOne()
{
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    QFETCH(bool, menuStoreExists);
    ProgramRun run;
    QVERIFY(run.init());
    QVERIFY(QFile::remove(run.storeFile()));
    const QString menuFolder = run.dataHome() + QStringLiteral("/Quorrin");
    const QString menuStore = menuFolder + QStringLiteral("/Servers.mdb");
    if (menuStoreExists) {
        QVERIFY(QDir().mkpath(menuFolder));
        quorrin::store::createStore(menuStore);
    }

    const Finished result = run.run(command, "Some-Password-1\n");
    QVERIFY(result.ok);
    QCOMPARE(result.exitCode, exitCode);
    // Where it looked, where the menu's store is and how to name it or make one.
    const QString told = QString::fromUtf8(result.out + result.err);
    QVERIFY2(told.contains(QStringLiteral("'%1'").arg(run.storeFile())), qPrintable(told));
    QVERIFY2(told.contains(menuFolder), qPrintable(told));
    QCOMPARE(told.contains(QStringLiteral("--store '%1' names it").arg(menuStore)), menuStoreExists);
    QCOMPARE(told.contains(QStringLiteral("where there is none yet")), !menuStoreExists);
    QVERIFY2(told.contains(QStringLiteral("quorrin-store --store '%1' init").arg(run.storeFile())), qPrintable(told));
    QVERIFY(!QFile::exists(run.storeFile()));
}

void TestPrograms::storeThatOthersCanReadIsReportedOnce_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("warned");
    QTest::newRow("private store") << 0600 << false;
    QTest::newRow("store others can read") << 0644 << true;
}

void TestPrograms::storeThatOthersCanReadIsReportedOnce()
{
    QFETCH(int, mode);
    QFETCH(bool, warned);
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.run({kStore, QStringLiteral("init")}).exitCode == 0);
    QVERIFY(::chmod(QFile::encodeName(run.storeFile()).constData(), mode_t(mode)) == 0);

    const Finished added = run.run({kStore, QStringLiteral("add"), QStringLiteral("alpha")}, "Some-Password-1\n");
    QVERIFY2(added.ok && added.exitCode == 0, added.err.constData());
    QCOMPARE(added.err.count("chmod 600"), warned ? 1 : 0);
    if (warned)
        QVERIFY2(added.err.startsWith("quorrin-store: warning: the server store " + QFile::encodeName(run.storeFile())),
                 added.err.constData());
    // Saying so changes nothing: the mode is the administrator's to fix.
    QCOMPARE(fileMode(run.storeFile()), unsigned(mode));
}

void TestPrograms::addTakesThePasswordsTheEditorTakes_data()
{
    QTest::addColumn<QByteArray>("input");  // standard input
    QTest::addColumn<QString>("password");  // as stored; empty when refused
    QTest::addColumn<QString>("refusal");   // in the message; empty when stored

    QTest::newRow("one line") << QByteArray("Xq7Zr9\n") << "Xq7Zr9" << QString();
    QTest::newRow("carriage return and line feed") << QByteArray("Xq7Zr9\r\n") << "Xq7Zr9" << QString();
    QTest::newRow("no line end") << QByteArray("Xq7Zr9") << "Xq7Zr9" << QString();
    QTest::newRow("77 characters") << QByteArray(77, 'k') + '\n' << QString(77, QLatin1Char('k')) << QString();
    QTest::newRow("euro sign and tab") << QByteArray("\xe2\x82\xac\tZr9\n") << QStringLiteral("\u20ac\tZr9")
                                       << QString();
    // A second line is part of the password, which cannot hold a line break: the password is
    // refused, never cut short at its first line.
    QTest::newRow("line feed inside") << QByteArray("Xq7\nZr9\n") << QString()
                                      << "the password holds a line break, which a password cannot contain; "
                                         "nothing was stored";
    QTest::newRow("two lines without a line end")
        << QByteArray("Xq7\nZr9") << QString() << "the password holds a line break";
    QTest::newRow("carriage return inside") << QByteArray("Xq7\rZr9\n") << QString() << "holds a line break";
    QTest::newRow("NUL character") << QByteArray("Xq7\0Zr9\n", 8) << QString()
                                   << "the password holds a NUL character, which a password cannot contain";
    // An empty line is no password: the server logs in by key. No input at all is refused.
    QTest::newRow("empty line: key login") << QByteArray("\n") << QString() << QString();
    QTest::newRow("empty line with a carriage return: key login") << QByteArray("\r\n") << QString() << QString();
    QTest::newRow("Greek letter") << QByteArray("Xq7\xce\xa9Zr9\n") << QString()
                                  << "character 4 of the password cannot be stored";
    QTest::newRow("78 characters") << QByteArray(78, 'k') + '\n'
                                   << QString()
                                   << "the password is 78 characters long; a password can have at most 77 "
                                      "characters; nothing was stored";
    QTest::newRow("no input") << QByteArray() << QString() << "no password";
    QTest::newRow("more input than any password")
        << QByteArray(5000, 'k') << QString() << "standard input holds more than 4096 bytes";
}

// quorrin-store add refuses exactly the passwords that the editor refuses, with the same
// reasons, and never repeats a refused password; a stored one deciphers to the password given.
void TestPrograms::addTakesThePasswordsTheEditorTakes()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    ProgramRun run;
    QVERIFY(run.init());
    const quorrin::store::CipherSettings& cipher = run.cipher();

    const Finished added = run.run({kStore, QStringLiteral("add"), QStringLiteral("alpha")}, input);
    QVERIFY(added.ok);
    quorrin::store::ServerCursor cursor(run.storeFile());
    cursor.open();
    if (refusal.isEmpty()) {
        QVERIFY2(added.exitCode == 0, added.err.constData());
        QVERIFY(cursor.FindFirst(QStringLiteral("alpha")));
        // Read back as every program reads it: a key server has no password at all.
        const quorrin::store::CredentialsResult credentials = quorrin::store::loginCredentials(cursor.record(), cipher);
        QVERIFY(credentials.credentials);
        QCOMPARE(credentials.credentials->password, password);
        QCOMPARE(credentials.credentials->byKey(), password.isEmpty());
        QCOMPARE(added.out.contains("logs in by key"), password.isEmpty());
        if (password.isEmpty())
            QVERIFY(cursor.record().serverPassword.isEmpty());
        else
            QCOMPARE(quorrin::store::decipher(cursor.record().serverPassword, cipher),
                     std::optional<QString>(password));
        return;
    }
    QCOMPARE(added.exitCode, 1);
    QVERIFY2(added.err.startsWith("quorrin-store: "), added.err.constData());
    QVERIFY2(QString::fromUtf8(added.err).contains(refusal), added.err.constData());
    QVERIFY2(!added.err.contains("Zr9") && !added.err.contains("kkk"), added.err.constData());
    QVERIFY(!cursor.FindFirst(QStringLiteral("alpha")));
}

void TestPrograms::addTakesALoginUser_data()
{
    QTest::addColumn<QString>("host");  // --host
    QTest::addColumn<QString>("user");  // the login user read back; empty when refused
    QTest::addColumn<QString>("loginHost");

    QTest::newRow("no user: root") << "192.0.2.10"
                                   << "root"
                                   << "192.0.2.10";
    QTest::newRow("user") << "monitor@192.0.2.10"
                          << "monitor"
                          << "192.0.2.10";
    QTest::newRow("every allowed character") << "Mon.it_or-2@db.example"
                                             << "Mon.it_or-2"
                                             << "db.example";
    QTest::newRow("user that would be an option") << "-oProxyCommand=evil@192.0.2.10"
                                                  << ""
                                                  << "";
    QTest::newRow("empty user") << "@192.0.2.10"
                                << ""
                                << "";
    QTest::newRow("space in the user") << "mon itor@192.0.2.10"
                                       << ""
                                       << "";
    QTest::newRow("two at signs") << "a@b@192.0.2.10"
                                  << ""
                                  << "";
    QTest::newRow("letter outside ASCII") << QStringLiteral("m\u00f6nitor@192.0.2.10") << ""
                                          << "";
}

// The login user of --host user@host is checked before anything is stored: a name that is no
// user name is refused with usage status 2 and nothing is stored.
void TestPrograms::addTakesALoginUser()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, loginHost);
    ProgramRun run;
    QVERIFY(run.init());
    const quorrin::store::CipherSettings& cipher = run.cipher();

    const Finished added = run.run(
        {kStore, QStringLiteral("add"), QStringLiteral("alpha"), QStringLiteral("--host"), host}, "\n");
    QVERIFY(added.ok);
    quorrin::store::ServerCursor cursor(run.storeFile());
    cursor.open();
    if (user.isEmpty()) {
        QCOMPARE(added.exitCode, 2);
        QVERIFY2(QString::fromUtf8(added.err).contains(QStringLiteral("is not a user name")), added.err.constData());
        QVERIFY(!cursor.FindFirst(QStringLiteral("alpha")));
        return;
    }
    QVERIFY2(added.exitCode == 0, added.err.constData());
    QVERIFY(cursor.FindFirst(QStringLiteral("alpha")));
    QCOMPARE(cursor.record().serverHost, host);
    const quorrin::store::CredentialsResult credentials = quorrin::store::loginCredentials(cursor.record(), cipher);
    QVERIFY(credentials.credentials);
    QCOMPARE(credentials.credentials->user, user);
    QCOMPARE(credentials.credentials->host, loginHost);
}

void TestPrograms::addRefusesWhatNoClientCanUse_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("refusal");  // empty: stored

    QTest::newRow("a host and a port") << "alpha" << QStringList{"--host", "192.0.2.10", "--port", "2222"} << "";
    QTest::newRow("the domain as the host") << "db.example" << QStringList{} << "";
    QTest::newRow("an option after the port") << "alpha" << QStringList{"--port", "56955 -oProxyCommand=x"}
                                              << "the port \"56955 -oProxyCommand=x\" is not a number from 1 to 65535";
    QTest::newRow("a host that is an option")
        << "alpha" << QStringList{"--host", "-oProxyCommand=x"} << "the host \"-oProxyCommand=x\" is no host name";
    QTest::newRow("a domain that is no host, and no host")
        << "web one" << QStringList{} << "the host \"web one\" is no host name";
}

// quorrin-store add refuses a host (--host, else the domain) or a port that no SSH client can
// use, with the rule of the credentials, and stores nothing.
void TestPrograms::addRefusesWhatNoClientCanUse()
{
    QFETCH(QString, domain);
    QFETCH(QStringList, options);
    QFETCH(QString, refusal);
    ProgramRun run;
    QVERIFY(run.init());
    const Finished added = run.run(QStringList{kStore, QStringLiteral("add"), domain} + options, "\n");
    QVERIFY(added.ok);
    quorrin::store::ServerCursor cursor(run.storeFile());
    cursor.open();
    if (refusal.isEmpty()) {
        QVERIFY2(added.exitCode == 0, added.err.constData());
        QVERIFY(cursor.FindFirst(domain));
        QVERIFY(quorrin::store::loginCredentials(cursor.record(), run.cipher()).credentials);
        return;
    }
    QCOMPARE(added.exitCode, 2);
    QVERIFY2(QString::fromUtf8(added.err).contains(refusal), added.err.constData());
    QVERIFY(!cursor.FindFirst(domain));
}

// The administrator's settings file belongs to someone else (here: root, while the program runs
// as another user): it is refused, with its name, and nothing is stored; once it is theirs, the
// same command works.
void TestPrograms::settingsOfAnotherUserAreRefused()
{
    if (::geteuid() != 0)
        QSKIP("running a program as another user needs root");
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.run({kStore, QStringLiteral("init")}).exitCode == 0);
    // A first add makes the settings file, as root.
    QVERIFY(run.run({kStore, QStringLiteral("add"), QStringLiteral("first")}, "Pw-1\n").exitCode == 0);
    QVERIFY(QFile::exists(run.settingsFile()));
    QVERIFY(chownTree(run.path(), kOtherUid));
    QVERIFY(::chown(QFile::encodeName(run.settingsFile()).constData(), 0, 0) == 0);
    QVERIFY(::chmod(QFile::encodeName(run.settingsFile()).constData(), 0644) == 0);

    const QStringList add = asOtherUser({kStore, QStringLiteral("add"), QStringLiteral("second")});
    const Finished refused = run.run(add, "Pw-2\n");
    QVERIFY(refused.ok);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("belongs to another user"), refused.err.constData());
    QVERIFY2(refused.err.contains(QFile::encodeName(run.settingsFile())), refused.err.constData());
    {
        quorrin::store::ServerCursor cursor(run.storeFile());
        cursor.open();
        QVERIFY(!cursor.FindFirst(QStringLiteral("second")));
    }

    QVERIFY(::chown(QFile::encodeName(run.settingsFile()).constData(), kOtherUid, kOtherUid) == 0);
    const Finished accepted = run.run(add, "Pw-2\n");
    QVERIFY2(accepted.ok && accepted.exitCode == 0, accepted.err.constData());
    quorrin::store::ServerCursor cursor(run.storeFile());
    cursor.open();
    QVERIFY(cursor.FindFirst(QStringLiteral("second")));
}

void TestPrograms::signalMidProbeLeavesNothingBehind_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("standIn");    // a client that never reads its password, so its folder stays
    QTest::addColumn<int>("concurrent");  // ConcurrentProbes; above 1 the captures are in a private folder
    QTest::newRow("SIGTERM") << int(SIGTERM) << 0 << false << 1;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 0 << false << 1;
    QTest::newRow("SIGINT") << int(SIGINT) << 130 << false << 1;
    QTest::newRow("SIGTERM, password folder in place") << int(SIGTERM) << 0 << true << 1;
    QTest::newRow("SIGHUP, password folder in place") << int(SIGHUP) << 0 << true << 1;
    QTest::newRow("SIGTERM, two probes side by side") << int(SIGTERM) << 0 << false << 3;
}

// The real monitor (offscreen) probes a server that takes the connection and never answers, so
// the probe waits with its capture file in place (plink reads its password at once; a stand-in
// client that never reads it keeps the password folder in place too). A signal then ends the
// program as a close does, by returning from main: its cycle stopped and its window destroyed,
// its client ended, the capture file and the password folder removed.
// The store, which others can read here, is reported once on the way.
void TestPrograms::signalMidProbeLeavesNothingBehind()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    QFETCH(bool, standIn);
    QFETCH(int, concurrent);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString port = QString::number(silent.serverPort());
    ProgramRun run;
    QStringList domains{QStringLiteral("silent.example")};
    if (concurrent > 1)
        domains.append(QStringLiteral("second.example"));
    QVERIFY(run.storeSilentServers(domains, port, concurrent > 1 ? concurrent : 0));
    QVERIFY(::chmod(QFile::encodeName(run.storeFile()).constData(), 0644) == 0);
    if (standIn) {
        const QString client = run.path() + QStringLiteral("/plink");
        QFile script(client);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nwhile :; do sleep 1; done\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QFile settings(run.settingsFile());
        QVERIFY(settings.open(QIODevice::Append));
        settings.write("PlinkProgram=" + QFile::encodeName(client) + "\n");
    }
    const QString tmp = run.path() + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tmp));

    QProcess monitor;
    const auto stop = qScopeGuard([&monitor] {
        monitor.kill();
        monitor.waitForFinished();
    });
    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    // The cycle's log tells that the program ended through main(): the window was destroyed.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorrin.cycle.debug=true"));
    monitor.setProcessEnvironment(environment);
    monitor.setWorkingDirectory(run.workPath());
    monitor.setStandardInputFile(QProcess::nullDevice());
    monitor.start(QStringLiteral(QUORRIN_MONITOR_PROGRAM), {});
    QVERIFY(monitor.waitForStarted(kProgramMs));

    // The probe waits for the server's greeting.
    if (!standIn)
        QVERIFY(silent.waitForNewConnection(kProgramMs));
    const QStringList captureFolders{QStringLiteral("quorrin-cycle-*")};
    if (concurrent > 1) {
        // Both probes wait side by side, each with its capture in the cycle's private folder.
        QTRY_VERIFY_WITH_TIMEOUT(plinkProcessesFor(port).size() == 2, kProgramMs);
        const QStringList folders = QDir(tmp).entryList(captureFolders, QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        QCOMPARE(QDir(tmp + QLatin1Char('/') + folders.value(0)).entryList(QDir::Files).size(), 2);
        QVERIFY(!QFile::exists(QDir(run.workPath()).filePath(QStringLiteral("~mirl.tmp"))));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!plinkProcessesFor(port).isEmpty(), kProgramMs);
        QVERIFY(QFile::exists(QDir(run.workPath()).filePath(QStringLiteral("~mirl.tmp"))));
    }
    const QStringList passwordFolders{QStringLiteral("quorrin-pw-*")};
    if (standIn)
        QCOMPARE(QDir(tmp).entryList(passwordFolders, QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);

    QVERIFY(::kill(pid_t(monitor.processId()), signal) == 0);
    QVERIFY(monitor.waitForFinished(kProgramMs));
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), status);

    QCOMPARE(QDir(run.workPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Servers.mdb")});
    QCOMPARE(QDir(tmp).entryList(passwordFolders, QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(tmp).entryList(captureFolders, QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(plinkProcessesFor(port).isEmpty(), 10000);
    const QByteArray told = monitor.readAllStandardError();
    QCOMPARE(told.count("chmod 600"), 1);
    QVERIFY2(told.contains("program ends with status " + QByteArray::number(status)), told.constData());
    QVERIFY2(told.contains("cycle ended by a stop"), told.constData());
    QVERIFY2(told.contains("monitor window destroyed"), told.constData());
}

// This process's start time, as the capture folders record their owner's.
QByteArray ownStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(22 - 3);
}

void TestPrograms::leftoversOfKilledRunsAreRemovedAtStart_data()
{
    QTest::addColumn<QString>("starting");  // the program started after the kill
    QTest::addColumn<int>("concurrent");    // ConcurrentProbes of the killed monitor; 0: a killed quorrin-check
    QTest::newRow("monitor killed, monitor starts") << kMonitor << 2;
    QTest::newRow("monitor killed, quorrin-check starts") << kCheck << 4;
    QTest::newRow("quorrin-check killed, quorrin-check starts") << kCheck << 0;
    QTest::newRow("quorrin-check killed, monitor starts") << kMonitor << 0;
}

// A run killed with SIGKILL mid-probe leaves its capture folder behind. The next program that
// starts removes it, and only it: a folder whose owner still runs, one of another user and one
// that names no owner are left as they are.
void TestPrograms::leftoversOfKilledRunsAreRemovedAtStart()
{
    QFETCH(QString, starting);
    QFETCH(int, concurrent);
    if (::geteuid() != 0)
        QSKIP("a folder of another user needs root");
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString port = QString::number(silent.serverPort());
    ProgramRun run;
    QVERIFY(
        run.storeSilentServers({QStringLiteral("silent.example"), QStringLiteral("second.example")}, port, concurrent));
    const QString tmp = run.path() + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tmp));
    const auto makeFolder = [&tmp](const QString& name, const QByteArray& owner) {
        const QString folder = tmp + QLatin1Char('/') + name;
        QFile file(folder + QStringLiteral("/.owner"));
        return QDir().mkpath(folder) && (owner.isEmpty() || (file.open(QIODevice::WriteOnly) && file.write(owner) > 0));
    };
    const QByteArray running = QByteArray::number(::getpid()) + ' ' + ownStartTime() + '\n';
    QVERIFY(makeFolder(QStringLiteral("quorrin-cycle-living"), running));
    QVERIFY(makeFolder(QStringLiteral("quorrin-cycle-noowner"), QByteArray()));
    QVERIFY(makeFolder(QStringLiteral("quorrin-cycle-otheruser"), "999999 1\n"));
    QVERIFY(chownTree(tmp + QStringLiteral("/quorrin-cycle-otheruser"), kOtherUid));
    const QStringList kept{QStringLiteral("quorrin-cycle-living"), QStringLiteral("quorrin-cycle-noowner"),
                           QStringLiteral("quorrin-cycle-otheruser")};
    const QStringList folders{QStringLiteral("quorrin-cycle-*")};

    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    QProcess killed;
    killed.setProcessEnvironment(environment);
    killed.setWorkingDirectory(run.workPath());
    killed.setStandardInputFile(QProcess::nullDevice());
    if (concurrent > 0)
        killed.start(kMonitor, {});
    else
        killed.start(
            kCheck,
            {QStringLiteral("-H"), QStringLiteral("silent.example"), QStringLiteral("-t"), QStringLiteral("60")});
    QVERIFY(killed.waitForStarted(kProgramMs));
    QTRY_VERIFY_WITH_TIMEOUT(!plinkProcessesFor(port).isEmpty(), kProgramMs);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(tmp).entryList(folders, QDir::Dirs | QDir::NoDotAndDotDot).size(), 4, kProgramMs);
    QVERIFY(::kill(pid_t(killed.processId()), SIGKILL) == 0);
    QVERIFY(killed.waitForFinished(kProgramMs));
    for (const qint64 client : plinkProcessesFor(port))
        ::kill(pid_t(client), SIGKILL);
    QCOMPARE(QDir(tmp).entryList(folders, QDir::Dirs | QDir::NoDotAndDotDot).size(), 4);

    QProcess next;
    const auto stop = qScopeGuard([&next] {
        next.kill();
        next.waitForFinished();
    });
    next.setProcessEnvironment(environment);
    next.setWorkingDirectory(run.workPath());
    next.setStandardInputFile(QProcess::nullDevice());
    if (starting == kMonitor)
        next.start(kMonitor, {});
    else
        next.start(kCheck, {QStringLiteral("-H"), QStringLiteral("not.stored")});
    QVERIFY(next.waitForStarted(kProgramMs));
    // The leftover goes; a monitor that probes meanwhile has a folder of its own, still running.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QStringList now = QDir(tmp).entryList(folders, QDir::Dirs | QDir::NoDotAndDotDot);
            return now.size() - kept.size() <= (starting == kMonitor && concurrent > 0 ? 1 : 0)
                && std::all_of(kept.begin(), kept.end(), [&now](const QString& name) { return now.contains(name); });
        }(),
        kProgramMs);
    if (starting == kCheck) {
        QVERIFY(next.state() == QProcess::NotRunning || next.waitForFinished(kProgramMs));
        QCOMPARE(next.exitCode(), 3);
        QCOMPARE(QDir(tmp).entryList(folders, QDir::Dirs | QDir::NoDotAndDotDot), kept);
    }
    QCOMPARE(QDir(tmp + QStringLiteral("/quorrin-cycle-living"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral(".owner")});
}

void TestPrograms::addRefusesADuplicateDomain_data()
{
    QTest::addColumn<QString>("table");  // how the table Server was made; empty: by quorrin-store init
    QTest::newRow("store made by quorrin-store init") << QString();
    QTest::newRow("store without the UNIQUE constraint")
        << QStringLiteral("CREATE TABLE Server (Domain TEXT, ServerHost TEXT, SSHPort TEXT, ServerPassword BLOB, "
                          "RAID_Status TEXT);");
}

// quorrin-store add refuses a domain that is stored already with one message, whether or not
// the table itself would refuse it, and leaves the stored record as it was.
void TestPrograms::addRefusesADuplicateDomain()
{
    QFETCH(QString, table);
    ProgramRun run;
    QVERIFY(run.isValid());
    if (table.isEmpty()) {
        QVERIFY(run.run({kStore, QStringLiteral("init")}).exitCode == 0);
    } else {
        const Finished made = run.run({QStringLiteral("sqlite3"), run.storeFile()}, table.toUtf8());
        QVERIFY2(made.ok && made.exitCode == 0, made.err.constData());
        QVERIFY(::chmod(QFile::encodeName(run.storeFile()).constData(), 0600) == 0);
    }
    const QStringList add{kStore, QStringLiteral("add"), QStringLiteral("alpha"), QStringLiteral("--host"),
                          QStringLiteral("first.example")};
    const Finished first = run.run(add, "First-Password-1\n");
    QVERIFY2(first.ok && first.exitCode == 0, first.err.constData());

    QStringList again = add;
    again.last() = QStringLiteral("second.example");
    const Finished second = run.run(again, "Second-Password-2\n");
    QVERIFY(second.ok);
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(second.err,
             QByteArray("quorrin-store: a server with the domain \"alpha\" is stored already; nothing was "
                        "stored\n"));
    const Finished rows = run.run({QStringLiteral("sqlite3"), run.storeFile()},
                                  "SELECT Domain, ServerHost FROM Server;");
    QCOMPARE(rows.out, QByteArray("alpha|first.example\n"));
}

void TestPrograms::plantedFilesAreRefusedWithoutWaiting_data()
{
    QTest::addColumn<QString>("planted");  // relative to the run's folder
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("told");  // on standard error, or on standard output for quorrin-check
    const QString store = QStringLiteral("work/Servers.mdb");
    const QString journal = QStringLiteral("work/Servers.mdb-journal");
    const QString settings = QStringLiteral("config/Quorrin/RemoteServerMonitor.ini");
    const QStringList add{kStore, QStringLiteral("add"), QStringLiteral("alpha")};
    const QStringList checkOne{kCheck, QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-H"),
                               QStringLiteral("alpha")};
    const QStringList checkAll{kCheck, QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("--all")};
    const QByteArray storePipe = "Servers.mdb' is a named pipe, not a regular file";
    const QByteArray journalPipe = "Servers.mdb-journal' of the server store is a named pipe";
    const QByteArray settingsPipe = "RemoteServerMonitor.ini is a named pipe, not a regular file";
    QTest::newRow("store, quorrin-store add") << store << add << storePipe;
    QTest::newRow("store, quorrin-check -H") << store << checkOne << storePipe;
    QTest::newRow("store, quorrin-check --all") << store << checkAll << storePipe;
    QTest::newRow("store, quorrin-monitor") << store << QStringList{kMonitor} << QByteArray();
    QTest::newRow("journal, quorrin-store add") << journal << add << journalPipe;
    QTest::newRow("journal, quorrin-check -H") << journal << checkOne << journalPipe;
    QTest::newRow("journal, quorrin-monitor") << journal << QStringList{kMonitor} << QByteArray();
    QTest::newRow("settings, quorrin-store add") << settings << add << settingsPipe;
    QTest::newRow("settings, quorrin-check --all") << settings << checkAll << settingsPipe;
    QTest::newRow("settings, quorrin-monitor") << settings << QStringList{kMonitor} << settingsPipe;
    QTest::newRow("settings, quorrin-monitor --data-store")
        << settings << QStringList{kMonitor, QStringLiteral("--data-store")} << settingsPipe;
}

// Another user who can write the store's folder plants a named pipe where a program looks for a
// file of its own. Each program refuses it with a message, and the monitor, which shows that
// message in a box before its window exists, still ends on SIGTERM. Nobody ever writes into the
// pipe, so a program that opened it for reading would wait for ever and fail this test.
void TestPrograms::plantedFilesAreRefusedWithoutWaiting()
{
    QFETCH(QString, planted);
    QFETCH(QStringList, command);
    QFETCH(QByteArray, told);
    if (::geteuid() != 0)
        QSKIP("planting a file as another user needs root");
    ProgramRun run;
    QVERIFY(run.init());
    QVERIFY(
        run.run({kStore, QStringLiteral("add"), QStringLiteral("alpha"), QStringLiteral("--port"), QStringLiteral("1")},
                "Some-Password-1\n")
            .exitCode
        == 0);
    const QString path = run.path() + QLatin1Char('/') + planted;
    const QString folder = QFileInfo(path).absolutePath();
    // The other user reaches the folder and may write in it, as in a shared folder.
    for (QString reached = folder; reached.startsWith(run.path()); reached = QFileInfo(reached).absolutePath())
        QVERIFY(::chmod(QFile::encodeName(reached).constData(), reached == folder ? 01777 : 0711) == 0);
    QVERIFY(!QFile::exists(path) || QFile::remove(path));
    QVERIFY(run.run(asOtherUser({QStringLiteral("mkfifo"), QStringLiteral("-m"), QStringLiteral("0666"), path})).ok);
    struct stat planting { };
    QVERIFY(::lstat(QFile::encodeName(path).constData(), &planting) == 0 && S_ISFIFO(planting.st_mode));
    QCOMPARE(int(planting.st_uid), kOtherUid);

    QProcess program;
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });
    program.setProcessEnvironment(run.environment());
    program.setWorkingDirectory(run.workPath());
    program.start(command.first(), command.mid(1));
    QVERIFY(program.waitForStarted(kProgramMs));
    program.write("Some-Password-2\n");
    program.closeWriteChannel();
    const bool monitor = command.first() == kMonitor;
    if (monitor) {
        // The message box is open (or the window would be); the signal ends it either way.
        QTest::qWait(2000);
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(::kill(pid_t(program.processId()), SIGTERM) == 0);
    }
    QVERIFY2(program.waitForFinished(kProgramMs), "the program waits on the planted pipe");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QByteArray out = program.readAllStandardOutput();
    const QByteArray err = program.readAllStandardError();
    if (monitor) {
        QCOMPARE(program.exitCode(), 0);  // ended by SIGTERM, not by the refusal
    } else if (command.first() == kCheck) {
        QCOMPARE(program.exitCode(), 3);
        QVERIFY2(out.startsWith("QUORRIN UNKNOWN - "), out.constData());
        QCOMPARE(out.count('\n'), 1);
    } else {
        QCOMPARE(program.exitCode(), 1);
    }
    if (!told.isEmpty())
        QVERIFY2((out + err).contains(told), (out + err).constData());
    // The pipe is left as it was found: the programs remove nothing that is not theirs.
    struct stat info { };
    QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
}

QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
