// The configurations of docs/engines.md, taken from the page itself, run for real against SSH
// test servers: the example command and its output; the shell commands that set an engine up
// (its copy of the store and settings, owner and mode, the host keys, a key of its own, the
// collector's ACL), run as root on a terminal that answers the SSH client's questions; the
// Nagios 4 objects in a real Nagios 4 and the Icinga 2 objects in a real Icinga 2, each engine
// with a configuration of its own in a private folder, started as Debian's units start them (as
// the engine's user, without HOME), stopped, and leaving nothing behind; the Prometheus service
// as systemd starts it (as root, without HOME) and the crontab line as cron runs it. Whatever
// the commands write into the homes of root and of the engine's user lands in folders of the
// test, which lie over those homes in mount namespaces of their own.

#include "remote/ProcessTable.h"
#include "store/ServerCursor.h"
#include "support/PluginGrammar.h"
#include "support/Promtool.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"
#include "support/TerminalRun.h"
#include "support/TestStore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorrin;
using testsupport::SshServerSetup;

namespace {

const QString kProgram = QStringLiteral(QUORRIN_CHECK_PROGRAM);
const QString kEngineUser = QStringLiteral("nagios");  // the engines' user on Debian
constexpr int kResultSeconds = 120;

// The paths the page uses, which a test replaces with its own.
const QString kDocProgram = QStringLiteral("/usr/bin/quorrin-check");
const QString kDocStore = QStringLiteral("/var/lib/quorrin/Servers.mdb");
const QString kDocCollector = QStringLiteral("/var/lib/prometheus/node-exporter");
const QString kDocFolder = QStringLiteral("/var/lib/quorrin");
const QString kDocMonitorHome = QStringLiteral("~monitor");
const QString kDocCheckCommand = QStringLiteral("quorrin-check --");  // the program found on PATH

// The shell blocks of the page, each by a text that only it holds. Every block is run.
const QString kEngineCopyBlock = QStringLiteral("install -d -o nagios -g nagios -m 0700 /var/lib/quorrin");
const QString kEngineHostKeyBlock = QStringLiteral("runuser -u nagios -- quorrin-check --accept-host-key");
const QString kEngineKeyBlock = QStringLiteral("runuser -u nagios -- ssh-keygen");
const QString kRootCopyBlock = QStringLiteral("install -d -m 0700 /var/lib/quorrin");
const QString kTimerBlock = QStringLiteral("systemctl enable --now");
const QString kCollectorAclBlock = QStringLiteral("setfacl -m u:nagios:rwx");
const QStringList kShellBlocks{kEngineCopyBlock, kEngineHostKeyBlock, kEngineKeyBlock,
                               kRootCopyBlock,   kTimerBlock,         kCollectorAclBlock};

// The fenced code blocks of docs/engines.md whose info string is the given language, those
// indented under a list item too (without their indentation).
QStringList docSnippets(const QString& language)
{
    QFile page(QStringLiteral(QUORRIN_SOURCE_DIR "/docs/engines.md"));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    QStringList snippets;
    std::optional<QString> open;
    qsizetype indent = 0;
    QString body;
    for (const QString& line : QString::fromUtf8(page.readAll()).split(u'\n')) {
        const QString bare = line.trimmed();
        if (!open && bare.startsWith(QLatin1String("```"))) {
            open = bare.mid(3).trimmed();
            indent = line.indexOf(u'`');
            body.clear();
        } else if (open && bare == QLatin1String("```")) {
            if (*open == language)
                snippets << body;
            open.reset();
        } else if (open) {
            body += (line.left(indent).trimmed().isEmpty() ? line.mid(indent) : line) + u'\n';
        }
    }
    return snippets;
}

// The one fenced block of the language that holds the mark; empty unless there is exactly one.
QString docSnippet(const QString& language, const QString& mark)
{
    QStringList found;
    for (const QString& snippet : docSnippets(language)) {
        if (snippet.contains(mark))
            found << snippet;
    }
    return found.size() == 1 ? found.first() : QString();
}

// The snippet with the test's paths; every path must occur in it, so that page and test agree.
QString withPaths(QString snippet, const QList<std::pair<QString, QString>>& paths, QString* missing)
{
    for (const auto& [from, to] : paths) {
        if (!snippet.contains(from))
            *missing += from + u' ';
        snippet.replace(from, to);
    }
    return snippet;
}

bool writeFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool changeOwner(const QString& folder, uid_t uid, gid_t gid)
{
    bool ok = ::chown(QFile::encodeName(folder).constData(), uid, gid) == 0;
    QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isDir() && !entry.isSymLink())
            ok = changeOwner(entry.filePath(), uid, gid) && ok;
        else
            ok = ::lchown(QFile::encodeName(entry.filePath()).constData(), uid, gid) == 0 && ok;
    }
    return ok;
}

unsigned modeOf(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 01000000;
}

uid_t ownerOf(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// The home of the account in the password database; empty when there is none.
QString accountHome(uid_t uid)
{
    const passwd* account = ::getpwuid(uid);
    return account != nullptr ? QFile::decodeName(account->pw_dir) : QString();
}

// What a shell block did on its terminal.
using ShellRun = testsupport::TerminalRun;

// Runs the script with "/bin/sh -e", as an administrator pastes it into root's shell: on a
// terminal of its own (the controlling terminal and standard input, output and error), on which
// every question of the SSH client is answered "y", with root's environment; in a mount namespace
// of its own, in which each folder of the pairs (folder, place) lies over its place.
ShellRun runAsRoot(const QString& script, const QList<std::pair<QString, QString>>& binds, const QString& tmp)
{
    QStringList arguments{QStringLiteral("--mount"),
                          QStringLiteral("--propagation"),
                          QStringLiteral("private"),
                          QStringLiteral("/bin/sh"),
                          QStringLiteral("-c"),
                          QStringLiteral("while [ \"$1\" != -- ]; do mount --bind \"$1\" \"$2\" || exit 125; shift 2; "
                                         "done; shift; exec /bin/sh -e -c \"$1\""),
                          QStringLiteral("sh")};
    for (const auto& [folder, place] : binds)
        arguments << folder << place;
    arguments << QStringLiteral("--") << script;
    QProcess shell;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("HOME"), accountHome(0));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(tmp);
    return testsupport::runOnTerminal(shell, QStringLiteral("unshare"), arguments, {QByteArray("(y/n"), "y\n", -1},
                                      kResultSeconds * 1000);
}

// The lines of a unit file that set the key, without the key.
QStringList unitValues(const QString& unitFile, const QString& key)
{
    QStringList values;
    for (const QString& line : QString::fromUtf8(readFile(unitFile)).split(u'\n')) {
        if (line.startsWith(key + u'='))
            values << line.mid(key.size() + 1);
    }
    return values;
}

// The blocks "<kind> {\n\tkey=value\n...\t}" of Nagios's status.dat.
QList<QMap<QString, QString>> statusBlocks(const QByteArray& status, const QString& kind)
{
    QList<QMap<QString, QString>> blocks;
    std::optional<QMap<QString, QString>> block;
    for (const QString& line : QString::fromUtf8(status).split(u'\n')) {
        if (line == kind + QStringLiteral(" {")) {
            block.emplace();
        } else if (block && line.trimmed() == QLatin1String("}")) {
            blocks << *block;
            block.reset();
        } else if (block) {
            const QString entry = line.trimmed();
            const qsizetype equals = entry.indexOf(u'=');
            if (equals > 0)
                block->insert(entry.left(equals), entry.mid(equals + 1));
        }
    }
    return blocks;
}

// Whether an engine's folder could be prepared; only a missing engine user is a reason to skip.
enum class EngineFolder { Ready, NoUser, Failed };

// What each engine must report of the two stored servers: the plugin state and the text.
struct ExpectedResult {
    QString host;
    QString state;
    QString text;
};

const QList<ExpectedResult> kExpectedResults = {
    {QStringLiteral("web1.example.org"), QStringLiteral("0"),
     QStringLiteral("web1.example.org online, up 1d,2h,3m, RAID clean, backup succeeded (03:00)")},
    {QStringLiteral("db1.example.org"), QStringLiteral("2"),
     QStringLiteral("db1.example.org online, up 1d,2h,3m, RAID differs from the accepted baseline (md0 degraded, "
                    "sdb1 failed), backup succeeded (03:00)")},
};

// An engine's result for one server: its state and the plugin line "output | perfdata" it kept.
void verifyEngineResult(const QString& state, const QString& line, const ExpectedResult& expected)
{
    QCOMPARE(state, expected.state);
    const testsupport::PluginLine parsed = testsupport::parsePluginLine(line);
    QVERIFY2(parsed.valid, qPrintable(parsed.why));
    QCOMPARE(parsed.text, expected.text);
    QVERIFY(testsupport::perfItem(parsed, QStringLiteral("probe_time")) != nullptr);
    const testsupport::PerfItem* uptime = testsupport::perfItem(parsed, QStringLiteral("uptime"));
    QVERIFY(uptime != nullptr);
    QCOMPARE(uptime->value, QStringLiteral("93784"));
}

// An engine's private folder, owned by its user, and the engine process, ended with everything
// it started.
struct EngineRun {
    QTemporaryDir folder{QStringLiteral("/tmp/quorrin-engine-XXXXXX")};
    QProcess engine;
    uid_t uid = 0;
    gid_t gid = 0;
    QString accountHome;  // the engine user's home in the password database
    QString name;         // the engine's program name

    QString path(const QString& name) const { return folder.filePath(name); }

    ~EngineRun() { stop(); }

    // Starts the engine as Debian's units start it: without HOME, so that the check finds its
    // user's home in the password database. In a mount namespace of the engine's own, this run's
    // home folder lies over that home, so that the host keys found there are the test's.
    void start(const QString& executable, const QStringList& args)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        engine.setProcessEnvironment(environment);
        engine.setWorkingDirectory(folder.path());
        engine.setProcessChannelMode(QProcess::MergedChannels);
        engine.setStandardOutputFile(path(QStringLiteral("engine.out")));
        engine.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        name = QFileInfo(executable).fileName();
        engine.start(QStringLiteral("unshare"),
                     QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                 QStringLiteral("sh"), QStringLiteral("-c"),
                                 QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""),
                                 QStringLiteral("sh"), path(QStringLiteral("home")), accountHome, executable}
                         + args);
    }

    // Every process that still runs with the folder in its arguments.
    QList<qint64> leftovers() const
    {
        QList<qint64> found;
        const QByteArray mark = QFile::encodeName(folder.path());
        for (const QFileInfo& entry : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const qint64 pid = entry.fileName().toLongLong(&numeric);
            if (numeric && testsupport::processRunning(pid)
                && readFile(entry.filePath() + QStringLiteral("/cmdline")).contains(mark))
                found << pid;
        }
        return found;
    }

    // Ends the engine, then collects its workers, which this process adopts as their subreaper.
    void stop()
    {
        if (engine.state() != QProcess::NotRunning) {
            engine.terminate();
            if (!engine.waitForFinished(30000)) {
                engine.kill();
                engine.waitForFinished(10000);
            }
        }
        QDeadlineTimer deadline(30000);
        for (bool adopted = true; adopted && !deadline.hasExpired();) {
            adopted = false;
            for (const remote::ProcessInfo& process : remote::listProcesses()) {
                if (process.parentPid == ::getpid() && remote::processName(process.pid) == name) {
                    adopted = true;
                    testsupport::reapDetached(process.pid, 100);
                }
            }
        }
        // A check that the engine started just before it ended runs on to its own end (its time
        // limit bounds it); wait for it, and collect what this process adopted meanwhile.
        for (QList<qint64> running = leftovers(); !running.isEmpty() && !deadline.hasExpired(); running = leftovers())
            QThread::msleep(50);
        for (const remote::ProcessInfo& process : remote::listProcesses()) {
            const std::optional<QString> processName = remote::processName(process.pid);
            if (process.parentPid == ::getpid()
                && (processName == name || processName == QLatin1String("quorrin-check")
                    || processName == QLatin1String("plink")))
                testsupport::reapDetached(process.pid, 100);
        }
    }
};

}  // namespace

// A step of a test's start that hands back why the test is skipped, if it is, and may fail the
// test itself: the test ends there in either case.
#define QUORRIN_ENGINE_STEP(step)                                                                                      \
    do {                                                                                                               \
        if (const std::optional<QString> quorrinSkip = (step))                                                         \
            QSKIP(qPrintable(*quorrinSkip));                                                                           \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

class TestEngines : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::SshServers> m_ssh;
    std::unique_ptr<testsupport::TestStore> m_store;
    QTemporaryDir m_config;
    QString m_missing;
    QByteArray m_settings;
    int m_lastAnswers = 0;  // the questions that the last host-key block answered

    QString settingsPath() const { return m_config.filePath(QStringLiteral("Quorrin/RemoteServerMonitor.ini")); }

    // Why a test of the page cannot run here: the SSH servers missing, or promtool when it needs
    // that; nothing when it can.
    std::optional<QString> missingFor(bool needsPromtool) const
    {
        if (!m_missing.isEmpty())
            return m_missing;
        if (needsPromtool && testsupport::promtoolProgram().isEmpty())
            return QStringLiteral("promtool (Debian package prometheus, installed by scripts/install-deps) is missing");
        return std::nullopt;
    }

    // The folder of the engine's user (prepareEngineFolder): why the test is skipped, if it is; a
    // folder that could not be made is the test's failure.
    std::optional<QString> readyEngineFolder(EngineRun& run)
    {
        QString why;
        const EngineFolder folder = prepareEngineFolder(run, &why);
        if (folder == EngineFolder::NoUser)
            return why;
        [&] { QVERIFY2(folder == EngineFolder::Ready, qPrintable(why)); }();
        return std::nullopt;
    }

    // The start of an engine's test: its program, the folder of its user with the store and the
    // settings as docs/engines.md makes them, and the page's objects for the engine (its snippet)
    // with the paths filled in. Returns why the test is skipped, if it is; a failure is the
    // test's own (QTest::currentTestFailed).
    std::optional<QString> prepareEngine(const QString& program, const char* absent, const QString& snippet,
                                         EngineRun& run, QString& objects)
    {
        if (!m_missing.isEmpty())
            return m_missing;
        if (!QFileInfo(program).isExecutable())
            return QString::fromLatin1(absent);
        if (std::optional<QString> skip = readyEngineFolder(run))
            return skip;
        if (QTest::currentTestFailed())
            return std::nullopt;
        verifyEngineFolder(run);
        if (QTest::currentTestFailed())
            return std::nullopt;
        QString missing;
        objects = withPaths(docSnippets(snippet).value(0), enginePaths(run), &missing);
        [&] { QVERIFY2(missing.isEmpty(), qPrintable(missing)); }();
        return std::nullopt;
    }

    QProcessEnvironment checkEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        return environment;
    }

    // The monitor's own store and settings file in a home of the monitor's user (root's, mode
    // 0700), which the page's commands copy.
    bool writeMonitorHome(const EngineRun& run) const
    {
        const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        return writeFile(run.path(QStringLiteral("monitor/.config/Quorrin/RemoteServerMonitor.ini")), m_settings,
                         privateFile)
            && writeFile(run.path(QStringLiteral("monitor/.local/share/Quorrin/Servers.mdb")),
                         readFile(m_store->storeFile()), privateFile)
            && changeOwner(run.path(QStringLiteral("monitor")), 0, 0)
            && ::chmod(QFile::encodeName(run.path(QStringLiteral("monitor"))).constData(), 0700) == 0;
    }

    // Where the page's shell blocks write: the homes of root and of the engine's user are this
    // run's folders.
    QList<std::pair<QString, QString>> homeBinds(const EngineRun& run) const
    {
        QList<std::pair<QString, QString>> binds{{run.path(QStringLiteral("root")), accountHome(0)}};
        if (!run.accountHome.isEmpty())
            binds.append({run.path(QStringLiteral("home")), run.accountHome});
        return binds;
    }

    // Runs the page's shell block that holds the mark, with the paths given, as root.
    ShellRun runShellBlock(const EngineRun& run, const QString& mark, const QList<std::pair<QString, QString>>& paths,
                           QString* why) const
    {
        const QString snippet = docSnippet(QStringLiteral("sh"), mark);
        QString missing;
        const QString script = withPaths(snippet, paths, &missing);
        if (snippet.isEmpty() || !missing.isEmpty()) {
            *why = QStringLiteral("the block with \"%1\" lacks %2").arg(mark, missing);
            return {};
        }
        ShellRun result = runAsRoot(script, homeBinds(run), run.path(QStringLiteral("tmp")));
        if (!result.ended || result.exitCode != 0)
            *why = QStringLiteral("the block with \"%1\" failed (%2): %3")
                       .arg(mark)
                       .arg(result.exitCode)
                       .arg(QString::fromUtf8(result.shown));
        return result;
    }

    // A folder for the engine's user, made by the page's own commands as root: the engine's copy
    // of the store and of the settings file in its folder, and the host keys in its home (no
    // settings file there: the commands name the copy). The program is copied where that user
    // reaches it.
    EngineFolder prepareEngineFolder(EngineRun& run, QString* why)
    {
        const passwd* user = ::getpwnam(kEngineUser.toLocal8Bit().constData());
        if (user == nullptr) {
            *why = QStringLiteral("the engines' user %1 does not exist").arg(kEngineUser);
            return EngineFolder::NoUser;
        }
        run.uid = user->pw_uid;
        run.gid = user->pw_gid;
        run.accountHome = QFile::decodeName(user->pw_dir);
        if (!QFileInfo(run.accountHome).isDir()) {
            *why = QStringLiteral("the home %1 of the engines' user %2 is no folder").arg(run.accountHome, kEngineUser);
            return EngineFolder::NoUser;
        }
        const bool written = run.folder.isValid() && QDir().mkpath(run.path(QStringLiteral("home")))
            && writeFile(run.path(QStringLiteral("bin/quorrin-check")), readFile(kProgram),
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                             | QFileDevice::ReadOther | QFileDevice::ExeOther)
            && QDir().mkpath(run.path(QStringLiteral("tmp")));
        if (!written || !changeOwner(run.folder.path(), run.uid, run.gid)) {
            *why = QStringLiteral("cannot prepare the engine's folder %1").arg(run.folder.path());
            return EngineFolder::Failed;
        }
        if (!writeMonitorHome(run) || !QDir().mkpath(run.path(QStringLiteral("root")))) {
            *why = QStringLiteral("cannot write the monitor's files in %1").arg(run.folder.path());
            return EngineFolder::Failed;
        }
        const ShellRun copied = runShellBlock(
            run, kEngineCopyBlock,
            {{kDocMonitorHome, run.path(QStringLiteral("monitor"))}, {kDocFolder, run.path(QStringLiteral("quorrin"))}},
            why);
        if (!copied.ended || copied.exitCode != 0)
            return EngineFolder::Failed;
        const ShellRun keys = runShellBlock(run, kEngineHostKeyBlock,
                                            {{kDocCheckCommand, run.path(QStringLiteral("bin/quorrin-check --"))},
                                             {kDocFolder, run.path(QStringLiteral("quorrin"))}},
                                            why);
        if (!keys.ended || keys.exitCode != 0)
            return EngineFolder::Failed;
        m_lastAnswers = keys.answers;
        return EngineFolder::Ready;
    }

    // What the page's commands made: the folder and the copies the engine's user's alone, the
    // host key of every stored server (its host and port) cached in that user's home.
    void verifyEngineFolder(const EngineRun& run)
    {
        QCOMPARE(m_lastAnswers, 2);
        QCOMPARE(ownerOf(run.path(QStringLiteral("quorrin"))), run.uid);
        QCOMPARE(modeOf(run.path(QStringLiteral("quorrin"))), 0700u);
        for (const char* file : {"quorrin/Servers.mdb", "quorrin/RemoteServerMonitor.ini"}) {
            QCOMPARE(ownerOf(run.path(QString::fromLatin1(file))), run.uid);
            QCOMPARE(modeOf(run.path(QString::fromLatin1(file))), 0600u);
        }
        QCOMPARE(readFile(run.path(QStringLiteral("quorrin/RemoteServerMonitor.ini"))), m_settings);
        const QByteArray cache = readFile(run.path(QStringLiteral("home/.putty/sshhostkeys")));
        for (int i = 0; i < 2; ++i)
            QVERIFY2(cache.contains(QStringLiteral("@%1:127.0.0.1 ").arg(m_ssh->server(i).portText()).toLatin1()),
                     cache.constData());
        QCOMPARE(ownerOf(run.path(QStringLiteral("home/.putty/sshhostkeys"))), run.uid);
        QVERIFY(!QFileInfo::exists(run.path(QStringLiteral("root/.putty"))));
    }

    QList<std::pair<QString, QString>> enginePaths(const EngineRun& run) const
    {
        return {{kDocProgram, run.path(QStringLiteral("bin/quorrin-check"))},
                {kDocFolder, run.path(QStringLiteral("quorrin"))}};
    }

    // After the engine: its folder holds no capture folder or password channel of a check.
    void verifyNothingLeft(EngineRun& run)
    {
        run.stop();
        QCOMPARE(run.engine.state(), QProcess::NotRunning);
        QCOMPARE(run.leftovers(), QList<qint64>());
        QCOMPARE(
            QDir(run.path(QStringLiteral("tmp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        const QString folder = run.folder.path();
        QVERIFY(run.folder.remove());
        QVERIFY(!QFileInfo::exists(folder));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo(kProgram).isExecutable());
        QCOMPARE(docSnippets(QStringLiteral("nagios")).size(), 1);
        QCOMPARE(docSnippets(QStringLiteral("icinga2")).size(), 1);
        QCOMPARE(docSnippets(QStringLiteral("crontab")).size(), 1);
        QCOMPARE(docSnippets(QStringLiteral("text")).size(), 1);
        QCOMPARE(docSnippets(QStringLiteral("yaml")).size(), 1);
        // Every shell block is one that a test runs.
        QCOMPARE(docSnippets(QStringLiteral("sh")).size(), kShellBlocks.size());
        for (const QString& mark : kShellBlocks)
            QVERIFY2(!docSnippet(QStringLiteral("sh"), mark).isEmpty(), qPrintable(mark));
        m_missing = testsupport::SshServers::missingRequirement();
        if (!m_missing.isEmpty())
            return;
        testsupport::becomeSubreaper();
        m_ssh = std::make_unique<testsupport::SshServers>();
        SshServerSetup degraded;
        degraded.mdstat = QByteArray(testsupport::kDegradedMdstat);
        QVERIFY2(m_ssh->start(QList<SshServerSetup>{SshServerSetup(), degraded}), qPrintable(m_ssh->errorString()));
        m_store = std::make_unique<testsupport::TestStore>();
        QVERIFY(m_store->isValid());
        const QString baseline = QString::fromLatin1(testsupport::kDefaultMdstat);
        for (int i = 0; i < 2; ++i)
            m_store->addServer(i == 0 ? QStringLiteral("web1.example.org") : QStringLiteral("db1.example.org"),
                               QStringLiteral("127.0.0.1"), m_ssh->server(i).portText(),
                               m_ssh->server(i).setup.password, baseline);
        const store::CipherSettings& cipher = m_store->settings.cipher;
        m_settings = testsupport::settingsIni(cipher);
        QVERIFY(m_config.isValid());
        QVERIFY(writeFile(settingsPath(), m_settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    void cleanupTestCase()
    {
        m_store.reset();
        m_ssh.reset();
    }

    void exampleCommandAndOutput()
    {
        QUORRIN_ENGINE_STEP(missingFor(/*needsPromtool=*/false));
        const QStringList lines = docSnippets(QStringLiteral("text")).value(0).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QLatin1String("$ ")));
        QString missing;
        const QString command = withPaths(
            lines[0].mid(2), {{QStringLiteral("quorrin-check "), kProgram + u' '}, {kDocStore, m_store->storeFile()}},
            &missing);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const QStringList args = QProcess::splitCommand(command);
        QProcess check;
        check.setProcessEnvironment(checkEnvironment());
        check.start(args.first(), args.mid(1));
        QVERIFY(check.waitForFinished(60000));
        QCOMPARE(check.exitCode(), 0);
        QCOMPARE(check.readAllStandardError(), QByteArray());
        const QRegularExpression probeTime(QStringLiteral("'probe_time'=[0-9]+\\.[0-9]{3}s"));
        QString output = QString::fromUtf8(check.readAllStandardOutput()).trimmed();
        QString shown = lines[1];
        QVERIFY(probeTime.match(output).hasMatch());
        QVERIFY(probeTime.match(shown).hasMatch());
        output.replace(probeTime, QStringLiteral("'probe_time'=Xs"));
        shown.replace(probeTime, QStringLiteral("'probe_time'=Xs"));
        QCOMPARE(output, shown);
        QVERIFY(testsupport::parsePluginLine(lines[1]).valid);
    }

    // The page's key of the engine's own, made as root, named in the engine's copy of the
    // settings file, and authorized on a server that lets root in by key only: the check of a
    // server stored without a password logs in with it, as the engine's user without HOME.
    void engineKeyAsPasted()
    {
        QUORRIN_ENGINE_STEP(missingFor(/*needsPromtool=*/false));
        EngineRun run;
        QUORRIN_ENGINE_STEP(readyEngineFolder(run));
        QString why;
        // The page names the engine's user's home, which is this run's: no path to replace.
        const ShellRun made = runShellBlock(run, kEngineKeyBlock, {}, &why);
        QVERIFY2(made.ended && made.exitCode == 0, qPrintable(why));
        QCOMPARE(ownerOf(run.path(QStringLiteral("home/.ssh"))), run.uid);
        QCOMPARE(modeOf(run.path(QStringLiteral("home/.ssh"))), 0700u);
        for (const char* file : {"home/.ssh/quorrin", "home/.ssh/quorrin.ppk"}) {
            QCOMPARE(ownerOf(run.path(QString::fromLatin1(file))), run.uid);
            QCOMPARE(modeOf(run.path(QString::fromLatin1(file))), 0600u);
        }
        const QByteArray publicKey = readFile(run.path(QStringLiteral("home/.ssh/quorrin.pub"))).trimmed();
        QVERIFY2(publicKey.startsWith("ssh-ed25519 ") && publicKey.endsWith(" nagios@monitor"), publicKey.constData());

        testsupport::SshServers keyServers;
        SshServerSetup byKey;
        byKey.rootLogin = testsupport::RootLogin::KeyOnly;
        byKey.authorizedKey = QString::fromUtf8(publicKey);
        QVERIFY2(keyServers.start(byKey) == 0, qPrintable(keyServers.errorString()));
        // The server in the monitor's store without a password, and the store copied again as
        // the page says; its host key cached as for the others.
        {
            store::ServerCursor cursor(run.path(QStringLiteral("monitor/.local/share/Quorrin/Servers.mdb")));
            cursor.open();
            cursor.AddNew();
            cursor.write(store::Field::Domain, QStringLiteral("key1.example.org"));
            cursor.write(store::Field::ServerHost, QStringLiteral("127.0.0.1"));
            cursor.write(store::Field::SSHPort, keyServers.server(0).portText());
            cursor.write(store::Field::RAID_Status, QString::fromLatin1(testsupport::kDefaultMdstat));
            cursor.Update();
        }
        const ShellRun copied = runShellBlock(
            run, kEngineCopyBlock,
            {{kDocMonitorHome, run.path(QStringLiteral("monitor"))}, {kDocFolder, run.path(QStringLiteral("quorrin"))}},
            &why);
        QVERIFY2(copied.ended && copied.exitCode == 0, qPrintable(why));
        QFile cache(run.path(QStringLiteral("home/.putty/sshhostkeys")));
        QVERIFY(cache.open(QIODevice::Append));
        cache.write(readFile(keyServers.homePath() + QStringLiteral("/.putty/sshhostkeys")));
        cache.close();
        // The page's line, added to the engine's copy of the settings file.
        QCOMPARE(docSnippets(QStringLiteral("ini")).size(), 1);
        QFile settings(run.path(QStringLiteral("quorrin/RemoteServerMonitor.ini")));
        QVERIFY(settings.open(QIODevice::Append));
        settings.write(docSnippets(QStringLiteral("ini")).value(0).toUtf8());
        settings.close();

        QString missing;
        const QString command = docSnippet(QStringLiteral("nagios"), QStringLiteral("command_line"))
                                    .section(QStringLiteral("command_line"), 1)
                                    .section(u'\n', 0, 0)
                                    .trimmed()
                                    .replace(QStringLiteral("$HOSTNAME$"), QStringLiteral("key1.example.org"));
        const QString check = withPaths(command, enginePaths(run), &missing);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const ShellRun checked = runAsRoot(
            QStringLiteral("exec runuser -u %1 -- env -u HOME %2").arg(kEngineUser, check), homeBinds(run),
            run.path(QStringLiteral("tmp")));
        QVERIFY(checked.ended);
        QVERIFY2(checked.exitCode == 0, checked.shown.constData());
        QVERIFY2(checked.shown.startsWith("QUORRIN OK - key1.example.org online"), checked.shown.constData());
        QCOMPARE(keyServers.keyLogins(0), 1);
        verifyNothingLeft(run);
    }

    // Debian's collector folder (root's, 0755) with the page's ACL for the engine's user, whose
    // crontab line runs through /bin/sh as cron runs it: as that user, with the environment cron
    // gives (HOME from the password database, LOGNAME, SHELL and cron's PATH).
    void crontabLineForTheTextfileCollector()
    {
        QUORRIN_ENGINE_STEP(missingFor(/*needsPromtool=*/true));
        if (QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty())
            QSKIP("setfacl (Debian package acl, installed by scripts/install-deps) is missing");
        const QString line = docSnippets(QStringLiteral("crontab")).value(0).trimmed();
        QVERIFY2(!line.contains(u'\n'), qPrintable(line));
        // Five time fields, then the command that cron hands to /bin/sh.
        const QStringList fields = line.split(u' ');
        QCOMPARE(fields.mid(0, 5), (QStringList{"*/5", "*", "*", "*", "*"}));
        EngineRun run;
        QUORRIN_ENGINE_STEP(readyEngineFolder(run));
        QString why;
        const QString collector = run.path(QStringLiteral("node-exporter"));
        QVERIFY(QDir().mkpath(collector));
        QVERIFY(changeOwner(collector, 0, 0) && ::chmod(QFile::encodeName(collector).constData(), 0755) == 0);
        const ShellRun acl = runShellBlock(run, kCollectorAclBlock, {{kDocCollector, collector}}, &why);
        QVERIFY2(acl.ended && acl.exitCode == 0, qPrintable(why));
        QCOMPARE(ownerOf(collector), uid_t(0));

        QString missing;
        const QString command = withPaths(fields.mid(5).join(u' '),
                                          enginePaths(run) << std::pair{kDocCollector, collector}, &missing);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(!command.contains(u'\''));
        const ShellRun cron = runAsRoot(QStringLiteral("exec runuser -u %1 -- env -i HOME=%2 LOGNAME=%1 SHELL=/bin/sh "
                                                       "PATH=/usr/bin:/bin /bin/sh -c '%3'")
                                            .arg(kEngineUser, run.accountHome, command),
                                        homeBinds(run), run.path(QStringLiteral("tmp")));
        QVERIFY(cron.ended);
        QCOMPARE(cron.exitCode, 2);          // the degraded mirror
        QCOMPARE(cron.shown, QByteArray());  // cron would mail it
        QCOMPARE(QDir(collector).entryList(QDir::Files | QDir::Hidden), QStringList{"quorrin.prom"});
        QCOMPARE(ownerOf(collector + QStringLiteral("/quorrin.prom")), run.uid);
        const QByteArray metrics = readFile(collector + QStringLiteral("/quorrin.prom"));
        QVERIFY(metrics.contains("\nquorrin_check_state{domain=\"web1.example.org\"} 0\n"));
        QVERIFY(metrics.contains("\nquorrin_check_state{domain=\"db1.example.org\"} 2\n"));
        QVERIFY(metrics.contains("\nquorrin_raid_matches_baseline{domain=\"db1.example.org\"} 0\n"));
        const QString complaints = testsupport::promtoolComplaints(metrics);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
        verifyNothingLeft(run);
    }

    // The page's setup as root for the package's service, and the service as systemd starts it
    // when the page's timer is enabled: root, no HOME, systemd's PATH, in "/". Its host keys are
    // root's, cached by the page's commands.
    void prometheusServiceAsSystemdStartsIt()
    {
        QUORRIN_ENGINE_STEP(missingFor(/*needsPromtool=*/true));
        EngineRun run;
        QVERIFY(run.folder.isValid());
        QVERIFY(QDir().mkpath(run.path(QStringLiteral("root"))) && QDir().mkpath(run.path(QStringLiteral("tmp"))));
        QVERIFY(writeMonitorHome(run));
        const QString collector = run.path(QStringLiteral("node-exporter"));
        QVERIFY(QDir().mkpath(collector));
        QString why;
        const ShellRun setup = runShellBlock(run, kRootCopyBlock,
                                             {{kDocMonitorHome, run.path(QStringLiteral("monitor"))},
                                              {kDocFolder, run.path(QStringLiteral("quorrin"))},
                                              {kDocCheckCommand, kProgram + QStringLiteral(" --")}},
                                             &why);
        QVERIFY2(setup.ended && setup.exitCode == 0, qPrintable(why));
        QCOMPARE(setup.answers, 2);
        QCOMPARE(modeOf(run.path(QStringLiteral("quorrin"))), 0700u);
        for (const char* file : {"quorrin/Servers.mdb", "quorrin/RemoteServerMonitor.ini"}) {
            QCOMPARE(ownerOf(run.path(QString::fromLatin1(file))), uid_t(0));
            QCOMPARE(modeOf(run.path(QString::fromLatin1(file))), 0600u);
        }
        const QByteArray cache = readFile(run.path(QStringLiteral("root/.putty/sshhostkeys")));
        for (int i = 0; i < 2; ++i)
            QVERIFY2(cache.contains(QStringLiteral("@%1:127.0.0.1 ").arg(m_ssh->server(i).portText()).toLatin1()),
                     cache.constData());

        // The timer the page enables is the package's, and it starts the service of its name.
        const QStringList enable = docSnippet(QStringLiteral("sh"), kTimerBlock).trimmed().split(u' ');
        QCOMPARE(enable.mid(0, 3), (QStringList{"systemctl", "enable", "--now"}));
        QCOMPARE(enable.size(), 4);
        const QString units = QStringLiteral(QUORRIN_SOURCE_DIR "/data/systemd/");
        const QString& timer = enable[3];
        QVERIFY2(timer.endsWith(QLatin1String(".timer")) && QFileInfo::exists(units + timer), qPrintable(timer));
        QCOMPARE(unitValues(units + timer, QStringLiteral("Unit")), QStringList());  // the service of its own name
        const QString service = units + timer.chopped(6) + QStringLiteral(".service");
        const QStringList execStart = unitValues(service, QStringLiteral("ExecStart"));
        QCOMPARE(execStart.size(), 1);
        QString missing;
        const QString command = withPaths(
            execStart[0],
            {{kDocProgram, kProgram}, {kDocFolder, run.path(QStringLiteral("quorrin"))}, {kDocCollector, collector}},
            &missing);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        for (const QString& condition : unitValues(service, QStringLiteral("ConditionPathExists")))
            QVERIFY2(
                QFileInfo::exists(withPaths(condition, {{kDocFolder, run.path(QStringLiteral("quorrin"))}}, &missing)),
                qPrintable(condition));

        QStringList arguments{QStringLiteral("--mount"),
                              QStringLiteral("--propagation"),
                              QStringLiteral("private"),
                              QStringLiteral("/bin/sh"),
                              QStringLiteral("-c"),
                              QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""),
                              QStringLiteral("sh"),
                              run.path(QStringLiteral("root")),
                              accountHome(0)};
        arguments += QProcess::splitCommand(command);
        QProcess unit;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"),
                           QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
        unit.setProcessEnvironment(environment);
        unit.setWorkingDirectory(QStringLiteral("/"));
        unit.setStandardInputFile(QProcess::nullDevice());
        unit.start(QStringLiteral("unshare"), arguments);
        QVERIFY(unit.waitForFinished(kResultSeconds * 1000));
        const QByteArray told = unit.readAllStandardOutput() + unit.readAllStandardError();
        QCOMPARE(unit.exitStatus(), QProcess::NormalExit);
        QCOMPARE(unit.exitCode(), 2);  // the degraded mirror, a successful run of the unit
        QVERIFY(unitValues(service, QStringLiteral("SuccessExitStatus"))
                    .join(u' ')
                    .split(u' ')
                    .contains(QStringLiteral("2")));
        QCOMPARE(told, QByteArray());
        const QByteArray metrics = readFile(collector + QStringLiteral("/quorrin.prom"));
        QVERIFY2(metrics.contains("\nquorrin_check_state{domain=\"web1.example.org\"} 0\n"), metrics.constData());
        QVERIFY(metrics.contains("\nquorrin_check_state{domain=\"db1.example.org\"} 2\n"));
        const QString complaints = testsupport::promtoolComplaints(metrics);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints));
        QCOMPARE(QDir(collector).entryList(QDir::Files | QDir::Hidden), QStringList{"quorrin.prom"});
    }

    // The page's alert rules, as pasted into a rule file: promtool accepts them, and its rule
    // tests show each alert firing when it should and not before. A check that stopped running
    // is told by its last run's time alone, the collector still serving its file.
    void alertRulesAsPasted_data()
    {
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("series");    // input series, promtool's notation
        QTest::addColumn<QString>("quietAt");   // an evaluation time without the alert
        QTest::addColumn<QString>("firingAt");  // one with it, for the series labelled "bad"
        QTest::addColumn<QString>("summary");   // its summary then
        QTest::addColumn<QString>("severity");  // its severity label
        QTest::addColumn<QString>("labels");    // the alert's other labels, "name: value" lines
        // Written every minute with the time of the run, or frozen at 0 since the start.
        QTest::newRow("stale") << "QuorrinCheckStale"
                               << "      - series: 'quorrin_check_last_run_timestamp_seconds{instance=\"good\"}'\n"
                                  "        values: '0+60x40'\n"
                                  "      - series: 'quorrin_check_last_run_timestamp_seconds{instance=\"bad\"}'\n"
                                  "        values: '0x40'\n"
                               << "14m"
                               << "16m"
                               << "quorrin-check has not run for 15 minutes on bad"
                               << "warning"
                               << "";
        QTest::newRow("failed") << "QuorrinCheckFailed"
                                << "      - series: 'quorrin_check_success{instance=\"good\"}'\n"
                                   "        values: '1x40'\n"
                                   "      - series: 'quorrin_check_success{instance=\"bad\"}'\n"
                                   "        values: '0x40'\n"
                                << "5m"
                                << "11m"
                                << "quorrin-check cannot read its store or settings on bad"
                                << "critical"
                                << "";
        QTest::newRow("rebooted") << "QuorrinServerRebooted"
                                  << "      - series: 'quorrin_boot_time_seconds{domain=\"good\"}'\n"
                                     "        values: '1000+1x40'\n"  // a second of jitter each minute
                                     "      - series: 'quorrin_boot_time_seconds{domain=\"bad\"}'\n"
                                     "        values: '1000x20 90000x20'\n"
                                  << "19m"
                                  << "25m"
                                  << "bad booted within the last 10 minutes"
                                  << "info"
                                  << "";
        // A mirror short of a disk: required 2, active 1; the healthy one has both.
        QTest::newRow("degraded array")
            << "QuorrinRaidDegraded"
            << "      - series: 'quorrin_md_disks_required{domain=\"good\",device=\"md0\"}'\n"
               "        values: '2x40'\n"
               "      - series: 'quorrin_md_disks{domain=\"good\",device=\"md0\",state=\"active\"}'\n"
               "        values: '2x40'\n"
               "      - series: 'quorrin_md_disks_required{domain=\"bad\",device=\"md0\"}'\n"
               "        values: '2x40'\n"
               "      - series: 'quorrin_md_disks{domain=\"bad\",device=\"md0\",state=\"active\"}'\n"
               "        values: '2x20 1x20'\n"
            << "19m"
            << "21m"
            << "bad md0 is short of 1 disk(s)"
            << "critical"
            << "device: md0";
        // /var filling from 50 % to 94 % of its 1000 bytes at the 20th minute.
        const QString filesystems = QStringLiteral(
            "      - series: 'quorrin_filesystem_size_bytes{domain=\"%1\",mountpoint=\"/var\"}'\n"
            "        values: '1000x40'\n"
            "      - series: 'quorrin_filesystem_avail_bytes{domain=\"%1\",mountpoint=\"/var\"}'\n"
            "        values: '%2'\n");
        QTest::newRow("filesystem filling") << "QuorrinFilesystemFilling"
                                            << filesystems.arg(QStringLiteral("good"), QStringLiteral("500x40"))
                + filesystems.arg(QStringLiteral("bad"), QStringLiteral("500x20 60x20"))
                                            << "25m"
                                            << "31m"
                                            << "bad /var is 94% full"
                                            << "warning"
                                            << "mountpoint: /var";
        QTest::newRow("filesystem full") << "QuorrinFilesystemFull"
                                         << filesystems.arg(QStringLiteral("good"), QStringLiteral("500x20 60x20"))
                + filesystems.arg(QStringLiteral("bad"), QStringLiteral("500x20 30x20"))
                                         << "22m"
                                         << "26m"
                                         << "bad /var is 97% full"
                                         << "critical"
                                         << "mountpoint: /var";
        QTest::newRow("memory low") << "QuorrinMemoryLow"
                                    << "      - series: 'quorrin_memory_total_bytes{domain=\"good\"}'\n"
                                       "        values: '1000x40'\n"
                                       "      - series: 'quorrin_memory_available_bytes{domain=\"good\"}'\n"
                                       "        values: '500x40'\n"
                                       "      - series: 'quorrin_memory_total_bytes{domain=\"bad\"}'\n"
                                       "        values: '1000x40'\n"
                                       "      - series: 'quorrin_memory_available_bytes{domain=\"bad\"}'\n"
                                       "        values: '500x20 50x20'\n"
                                    << "25m"
                                    << "31m"
                                    << "bad has 5% of its memory available"
                                    << "warning"
                                    << "";
    }

    void alertRulesAsPasted()
    {
        QFETCH(QString, alert);
        QFETCH(QString, series);
        QFETCH(QString, quietAt);
        QFETCH(QString, firingAt);
        QFETCH(QString, summary);
        QFETCH(QString, severity);
        QFETCH(QString, labels);
        const QString promtool = testsupport::promtoolProgram();
        if (promtool.isEmpty())
            QSKIP("promtool (Debian package prometheus, installed by scripts/install-deps) is missing");
        QTemporaryDir folder;
        const QString rules = folder.filePath(QStringLiteral("quorrin-rules.yml"));
        QFile rulesFile(rules);
        QVERIFY(rulesFile.open(QIODevice::WriteOnly));
        rulesFile.write(docSnippets(QStringLiteral("yaml")).value(0).toUtf8());
        rulesFile.close();
        QProcess check;
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("rules"), rules});
        QVERIFY(check.waitForFinished(60000));
        QVERIFY2(check.exitCode() == 0, (check.readAllStandardOutput() + check.readAllStandardError()).constData());

        // The alert fires with the labels of the bad series only, and its summary names it.
        const bool domainLabel = series.contains(QStringLiteral("{domain="));
        const QString tests = QStringLiteral("rule_files:\n  - quorrin-rules.yml\n"
                                             "evaluation_interval: 1m\n"
                                             "tests:\n"
                                             "  - interval: 1m\n"
                                             "    input_series:\n%1"
                                             "    alert_rule_test:\n"
                                             "      - eval_time: %2\n"
                                             "        alertname: %3\n"
                                             "        exp_alerts: []\n"
                                             "      - eval_time: %4\n"
                                             "        alertname: %3\n"
                                             "        exp_alerts:\n"
                                             "          - exp_labels:\n"
                                             "              %5: bad\n"
                                             "              severity: %7\n%8"
                                             "            exp_annotations:\n"
                                             "              summary: \"%6\"\n")
                                  .arg(series, quietAt, alert, firingAt,
                                       domainLabel ? QStringLiteral("domain") : QStringLiteral("instance"), summary,
                                       severity,
                                       labels.isEmpty() ? QString() : QStringLiteral("              %1\n").arg(labels));
        const QString testFile = folder.filePath(QStringLiteral("quorrin-rules.test.yml"));
        QFile testsFile(testFile);
        QVERIFY(testsFile.open(QIODevice::WriteOnly));
        testsFile.write(tests.toUtf8());
        testsFile.close();
        QProcess test;
        test.setWorkingDirectory(folder.path());
        test.start(promtool, {QStringLiteral("test"), QStringLiteral("rules"), testFile});
        QVERIFY(test.waitForFinished(60000));
        QVERIFY2(test.exitCode() == 0,
                 (test.readAllStandardOutput() + test.readAllStandardError() + tests.toUtf8()).constData());
    }

    void nagiosRunsOneServicePerServer()
    {
        const QString nagios = QStringLiteral("/usr/sbin/nagios4");
        EngineRun run;
        QString objects;
        QUORRIN_ENGINE_STEP(prepareEngine(
            nagios, "Nagios 4 (Debian package nagios4-core, installed by scripts/install-deps) is missing",
            QStringLiteral("nagios"), run, objects));
        // What Debian's stock configuration gives the page's objects: the 24x7 time period and
        // the admins contact group.
        const QByteArray stock = "define timeperiod {\n timeperiod_name 24x7\n alias always\n"
                                 " sunday 00:00-24:00\n monday 00:00-24:00\n tuesday 00:00-24:00\n"
                                 " wednesday 00:00-24:00\n thursday 00:00-24:00\n friday 00:00-24:00\n"
                                 " saturday 00:00-24:00\n}\n"
                                 "define command {\n command_name notify-nobody\n command_line /bin/true\n}\n"
                                 "define contact {\n contact_name root\n host_notifications_enabled 0\n"
                                 " service_notifications_enabled 0\n host_notification_period 24x7\n"
                                 " service_notification_period 24x7\n host_notification_options n\n"
                                 " service_notification_options n\n host_notification_commands notify-nobody\n"
                                 " service_notification_commands notify-nobody\n}\n"
                                 "define contactgroup {\n contactgroup_name admins\n alias admins\n members root\n}\n";
        const QString dir = run.folder.path();
        const QByteArray main = QStringLiteral("cfg_file=%1/stock.cfg\n"
                                               "cfg_file=%1/quorrin.cfg\n"
                                               "status_file=%1/status.dat\n"
                                               "status_update_interval=1\n"
                                               "log_file=%1/nagios.log\n"
                                               "temp_path=%1/tmp\n"
                                               "temp_file=%1/nagios.tmp\n"
                                               "check_result_path=%1/checkresults\n"
                                               "lock_file=%1/nagios.lock\n"
                                               "command_file=%1/nagios.cmd\n"
                                               "query_socket=%1/nagios.qh\n"
                                               "object_cache_file=%1/objects.cache\n"
                                               "precached_object_file=%1/objects.precache\n"
                                               "state_retention_file=%1/retention.dat\n"
                                               "retain_state_information=0\n"
                                               "nagios_user=%2\n"
                                               "nagios_group=%2\n"
                                               "interval_length=1\n"
                                               "enable_notifications=0\n"
                                               "check_external_commands=0\n"
                                               "execute_host_checks=0\n"
                                               "service_inter_check_delay_method=n\n"
                                               "max_service_check_spread=1\n")
                                    .arg(dir, kEngineUser)
                                    .toUtf8();
        const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(writeFile(run.path(QStringLiteral("stock.cfg")), stock, privateFile));
        QVERIFY(writeFile(run.path(QStringLiteral("quorrin.cfg")), objects.toUtf8(), privateFile));
        QVERIFY(writeFile(run.path(QStringLiteral("nagios.cfg")), main, privateFile));
        QVERIFY(QDir().mkpath(run.path(QStringLiteral("checkresults"))));
        QVERIFY(changeOwner(dir, run.uid, run.gid));

        QProcess verify;
        verify.start(nagios, {QStringLiteral("-v"), run.path(QStringLiteral("nagios.cfg"))});
        QVERIFY(verify.waitForFinished(30000));
        QVERIFY2(verify.exitCode() == 0, verify.readAll().constData());

        run.start(nagios, {run.path(QStringLiteral("nagios.cfg"))});
        QVERIFY(run.engine.waitForStarted());
        QMap<QString, QMap<QString, QString>> services;
        QDeadlineTimer deadline(qint64(kResultSeconds) * 1000);
        while (!deadline.hasExpired() && run.engine.state() == QProcess::Running) {
            services.clear();
            for (const auto& block :
                 statusBlocks(readFile(run.path(QStringLiteral("status.dat"))), QStringLiteral("servicestatus")))
                if (block.value(QStringLiteral("has_been_checked")) == QLatin1String("1"))
                    services.insert(block.value(QStringLiteral("host_name")), block);
            if (services.size() == 2)
                break;
            QThread::msleep(250);
        }
        QVERIFY2(services.size() == 2, readFile(run.path(QStringLiteral("nagios.log"))).right(3000).constData());

        for (const ExpectedResult& expected : kExpectedResults) {
            const QMap<QString, QString> service = services.value(expected.host);
            QCOMPARE(service.value(QStringLiteral("service_description")), QStringLiteral("Quorrin server check"));
            verifyEngineResult(service.value(QStringLiteral("current_state")),
                               service.value(QStringLiteral("plugin_output")) + QStringLiteral(" | ")
                                   + service.value(QStringLiteral("performance_data")),
                               expected);
            if (QTest::currentTestFailed())
                return;
        }
        // The store the engine's checks read is as it was.
        QCOMPARE(readFile(run.path(QStringLiteral("quorrin/Servers.mdb"))), readFile(m_store->storeFile()));
        verifyNothingLeft(run);
    }

    void icingaRunsTheAppliedService()
    {
        const QString icinga = QStringLiteral("/usr/sbin/icinga2");
        EngineRun run;
        QString objects;
        QUORRIN_ENGINE_STEP(
            prepareEngine(icinga, "Icinga 2 (Debian package icinga2-bin, installed by scripts/install-deps) is missing",
                          QStringLiteral("icinga2"), run, objects));
        // The test's own instruments: the checker, a command pipe for "check now" (the services
        // check every five minutes), and the results written to a file that turns every second.
        const QString dir = run.folder.path();
        const QByteArray main = QStringLiteral("include <itl>\n"
                                               "object CheckerComponent \"checker\" { }\n"
                                               "object ExternalCommandListener \"command\" {\n"
                                               "  command_path = \"%1/run/icinga2.cmd\"\n"
                                               "}\n"
                                               "object PerfdataWriter \"results\" {\n"
                                               "  service_temp_path = \"%1/spool/results.tmp\"\n"
                                               "  service_perfdata_path = \"%1/spool/results\"\n"
                                               "  host_temp_path = \"%1/spool/hosts.tmp\"\n"
                                               "  host_perfdata_path = \"%1/spool/hosts\"\n"
                                               "  service_format_template = \"$host.name$\\t$service.name$\\t"
                                               "$service.state_id$\\t$service.output$\\t$service.perfdata$\"\n"
                                               "  rotation_interval = 1s\n"
                                               "}\n"
                                               "include \"quorrin.conf\"\n")
                                    .arg(dir)
                                    .toUtf8();
        const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(writeFile(run.path(QStringLiteral("icinga2.conf")), main, privateFile));
        QVERIFY(writeFile(run.path(QStringLiteral("quorrin.conf")), objects.toUtf8(), privateFile));
        for (const char* folder : {"data", "log", "cache", "spool", "run"})
            QVERIFY(QDir().mkpath(run.path(QString::fromLatin1(folder))));
        QVERIFY(changeOwner(dir, run.uid, run.gid));
        QStringList args{QStringLiteral("daemon"), QStringLiteral("-c"), run.path(QStringLiteral("icinga2.conf"))};
        for (const char* constant :
             {"DataDir=data", "LogDir=log", "CacheDir=cache", "SpoolDir=spool", "InitRunDir=run"}) {
            const QStringList pair = QString::fromLatin1(constant).split(u'=');
            args << QStringLiteral("-D%1=%2").arg(pair[0], run.path(pair[1]));
        }
        args << QStringLiteral("-DRunAsUser=%1").arg(kEngineUser) << QStringLiteral("-DRunAsGroup=%1").arg(kEngineUser);

        QProcess validate;
        validate.start(icinga, QStringList(args) << QStringLiteral("-C"));
        QVERIFY(validate.waitForFinished(60000));
        QVERIFY2(validate.exitCode() == 0, validate.readAll().right(3000).constData());

        run.start(icinga, args);
        QVERIFY(run.engine.waitForStarted());
        const QString pipe = run.path(QStringLiteral("run/icinga2.cmd"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pipe).exists() || run.engine.state() != QProcess::Running, 60000);
        QVERIFY2(run.engine.state() == QProcess::Running,
                 readFile(run.path(QStringLiteral("engine.out"))).right(3000).constData());
        {
            QFile commands(pipe);
            QVERIFY(commands.open(QIODevice::WriteOnly));
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            for (const char* host : {"web1.example.org", "db1.example.org"})
                commands.write(QStringLiteral("[%1] SCHEDULE_FORCED_SVC_CHECK;%2;quorrin;%1\n")
                                   .arg(now)
                                   .arg(QLatin1String(host))
                                   .toUtf8());
        }

        QMap<QString, QStringList> results;  // host -> state, output, perfdata
        QDeadlineTimer deadline(qint64(kResultSeconds) * 1000);
        while (!deadline.hasExpired() && run.engine.state() == QProcess::Running && results.size() < 2) {
            QThread::msleep(250);
            const QDir spool(run.path(QStringLiteral("spool")));
            for (const QString& name : spool.entryList({QStringLiteral("results.*")}, QDir::Files)) {
                if (name == QLatin1String("results.tmp"))
                    continue;
                for (const QString& line : QString::fromUtf8(readFile(spool.filePath(name))).split(u'\n')) {
                    const QStringList fields = line.split(u'\t');
                    if (fields.size() == 5 && fields[1] == QLatin1String("quorrin"))
                        results.insert(fields[0], fields.mid(2));
                }
            }
        }
        QVERIFY2(results.size() == 2, readFile(run.path(QStringLiteral("engine.out"))).right(3000).constData());

        for (const ExpectedResult& expected : kExpectedResults) {
            const QStringList result = results.value(expected.host);
            // Icinga keeps the text before " | " and writes the perfdata in its own normal form.
            verifyEngineResult(result.value(0), result.value(1).trimmed() + QStringLiteral(" | ") + result.value(2),
                               expected);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(readFile(run.path(QStringLiteral("quorrin/Servers.mdb"))), readFile(m_store->storeFile()));
        verifyNothingLeft(run);
    }
};

QTEST_GUILESS_MAIN(TestEngines)
#include "tst_engines.moc"
