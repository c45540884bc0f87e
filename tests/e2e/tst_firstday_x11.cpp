// A new user's first day, without a terminal or a text editor: the .deb installed (unpacked into
// a private root, with PATH and XDG_DATA_DIRS pointing into it), the monitor started from its
// desktop entry as a menu starts it, in a fresh HOME with no store and no settings file; the
// OpenSSH client chosen in the program's Settings window, so that the key OpenSSH ships as
// ~/.ssh/id_ed25519 logs in; three servers added through Server Maintenance's editor, typed into
// the real windows with xdotool (one by password, one by that key, one whose RAID is degraded);
// each one's unknown host key accepted from its verification window, which then logs in again;
// then every server with its verdict in the grid, read over the accessibility bus.
//
// ssh takes "~" from the password database, so the test's HOME lies over the user's home
// directory in a mount namespace of this test's own (testsupport::OpenSshHome): the known_hosts
// file that the program writes and the key it offers are the test's, and nothing on the machine
// changes.

#include "AccessibilityBus.h"
#include "XSession.h"

#include "support/OpenSshHome.h"
#include "support/SshServers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <unistd.h>

using quorrin::e2e::AccessibilityBus;
using quorrin::e2e::AccessibleProgram;
using quorrin::e2e::exactName;
using quorrin::e2e::waitFor;
using quorrin::e2e::XSession;
using quorrin::testsupport::OpenSshHome;
using quorrin::testsupport::RootLogin;
using quorrin::testsupport::SshServers;
using quorrin::testsupport::SshServerSetup;

namespace {

const QString kCaption = QStringLiteral("Quorrin Remote Server Monitor v0.3");
const QString kDesktopFile = QStringLiteral("org.quorrin.Monitor.desktop");
constexpr int kWindowMs = 30000;  // a window appearing, a login of a fixture server
constexpr int kCycleMs = 120000;  // the first cycle over the three servers, its prompts answered

// Presses Tab until the object has the keyboard focus, as the screen reader tells it; a few
// rounds of the window at most, whatever the focus's way round it.
bool tabTo(const XSession& x, const AccessibleProgram& program, const QString& object)
{
    for (int press = 0; press < 100 && !program.focused(object); ++press) {
        if (!x.typeKeys({QStringLiteral("Tab")}))
            return false;
        QTest::qWait(100);
    }
    return program.focused(object);
}

// What a program printed and whether it ended with status 0.
struct ProgramRun {
    bool ok = false;
    QString output;
};

ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ProgramRun run;
    run.ok = process.waitForFinished(kWindowMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// The SHA-256 fingerprint of a public key line's key ("type base64 ..."), as ssh-keygen -l
// prints it.
QString fingerprintOf(const QString& keyLine)
{
    const QStringList fields = keyLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 2)
        return {};
    const QByteArray blob = QByteArray::fromBase64(fields.at(1).toLatin1());
    QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64();
    while (digest.endsWith('='))
        digest.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

// A desktop entry's Exec line as its argument list: quoted arguments unquoted, the field codes
// of files and URLs dropped (none is given), "%%" a percent sign.
QStringList execArguments(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any)
                arguments << current;
            current.clear();
            any = false;
        } else if (c == QLatin1Char('%') && i + 1 < exec.size()) {
            const QChar code = exec.at(++i);
            if (code == QLatin1Char('%')) {
                current += code;
                any = true;
            }
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        arguments << current;
    return arguments;
}

// The value of a key in the [Desktop Entry] group of a desktop file.
QString desktopValue(const QString& file, const QString& key)
{
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inGroup = false;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return {};
}

// The processes that run this program file: each process's executable, as /proc shows it.
QList<qint64> processesOf(const QString& program)
{
    QList<qint64> found;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted)
            found << pid;
    }
    return found;
}

// Whether the process has ended: gone, or a zombie that nobody has collected yet.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The monitor as a desktop menu starts it: its desktop entry found in XDG_DATA_DIRS, launched by
// GLib's launcher (gio launch) when it is installed and works, else its Exec line split into
// words as a launcher splits it, the program found on PATH; in HOME, detached as a launcher
// leaves it. The program is found again by its executable, and what it prints goes to a file.
class MenuStart {
public:
    MenuStart(QString program, QString outputFile) : m_program(std::move(program)), m_outputFile(std::move(outputFile))
    { }
    ~MenuStart() { kill(); }
    MenuStart(const MenuStart&) = delete;
    MenuStart& operator=(const MenuStart&) = delete;

    // Starts the entry and waits until its program runs; false with errorString().
    bool start(const QProcessEnvironment& environment)
    {
        m_error.clear();
        m_pid = 0;
        QString entry;
        for (const QString& folder :
             environment.value(QStringLiteral("XDG_DATA_DIRS")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            if (QFile::exists(folder + QStringLiteral("/applications/") + kDesktopFile)) {
                entry = folder + QStringLiteral("/applications/") + kDesktopFile;
                break;
            }
        }
        if (entry.isEmpty())
            return fail(QStringLiteral("no %1 in XDG_DATA_DIRS").arg(kDesktopFile));
        QFile::remove(m_outputFile);
        const QString home = environment.value(QStringLiteral("HOME"));
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (!gio.isEmpty()) {
            QProcess launcher;
            launcher.setProcessEnvironment(environment);
            launcher.setWorkingDirectory(home);
            launcher.setStandardInputFile(QProcess::nullDevice());
            launcher.setStandardOutputFile(m_outputFile, QIODevice::Append);
            launcher.setStandardErrorFile(m_outputFile, QIODevice::Append);
            launcher.start(gio, {QStringLiteral("launch"), entry});
            if (launcher.waitForFinished(kWindowMs) && launcher.exitStatus() == QProcess::NormalExit
                && launcher.exitCode() == 0) {
                m_route = QStringLiteral("gio launch");
                return waitForProgram();
            }
            qInfo().noquote() << "gio launch failed; the Exec line is read instead:" << output();
        }
        // As a launcher reads Exec: the words split and unquoted, the field codes dropped, the
        // program found on the environment's PATH.
        QStringList arguments = execArguments(desktopValue(entry, QStringLiteral("Exec")));
        if (arguments.isEmpty())
            return fail(QStringLiteral("%1 has no Exec line").arg(entry));
        QString program = arguments.takeFirst();
        if (!program.contains(QLatin1Char('/')))
            program = QStandardPaths::findExecutable(
                program, environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts));
        QProcess detached;
        detached.setProgram(program);
        detached.setArguments(arguments);
        detached.setProcessEnvironment(environment);
        detached.setWorkingDirectory(home);
        detached.setStandardInputFile(QProcess::nullDevice());
        detached.setStandardOutputFile(m_outputFile, QIODevice::Append);
        detached.setStandardErrorFile(m_outputFile, QIODevice::Append);
        if (program.isEmpty() || !detached.startDetached())
            return fail(QStringLiteral("the Exec line's program cannot be started"));
        m_route = QStringLiteral("the Exec line");
        return waitForProgram();
    }

    qint64 pid() const { return m_pid; }
    QString route() const { return m_route; }
    QString errorString() const { return m_error; }
    bool ended() const { return m_pid == 0 || processEnded(m_pid); }
    QString output() const
    {
        QFile file(m_outputFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }
    // The program has ended in order: its window was destroyed once the event loop had returned
    // (the cycle log's last line), and no end with another status was logged. Its exit status
    // is its launcher's parent's to read, not this test's.
    bool endedInOrder(int timeoutMs) const
    {
        if (!waitFor([this] { return ended(); }, timeoutMs))
            return false;
        const QString said = output();
        static const QRegularExpression otherStatus(QStringLiteral("program ends with status [1-9]"));
        return said.contains(QLatin1String("monitor window destroyed")) && !otherStatus.match(said).hasMatch();
    }
    void kill()
    {
        if (m_pid != 0 && !processEnded(m_pid))
            ::kill(pid_t(m_pid), SIGKILL);
    }

private:
    bool fail(const QString& why)
    {
        m_error = why;
        return false;
    }

    bool waitForProgram()
    {
        waitFor(
            [this] {
                const QList<qint64> running = processesOf(m_program);
                m_pid = running.isEmpty() ? 0 : running.first();
                return m_pid != 0;
            },
            kWindowMs);
        return m_pid != 0 || fail(QStringLiteral("%1 did not start %2: %3").arg(m_route, m_program, output()));
    }

    QString m_program;
    QString m_outputFile;
    QString m_route;
    qint64 m_pid = 0;
    QString m_error;
};

// openbox on the session's display, when it is installed, as a desktop has a window manager.
class WindowManager {
public:
    bool start(const XSession& x)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return true;
        m_process.setProcessEnvironment(x.environment());
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(5000))
            return false;
        QTest::qWait(1000);
        return true;
    }
    ~WindowManager()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }

private:
    QProcess m_process;
};

// The servers of the day: whom the editor is given, and what the grid is to say of each.
struct DayServer {
    QString domain;
    int index = 0;     // in the fixture
    QString password;  // empty: by key
    QString raid;      // the RAID cell at the end
    bool acceptBaseline = true;
};

}  // namespace

class TestFirstDayX11 : public QObject {
    Q_OBJECT

private slots:
    void firstDayWithoutTerminalOrEditor();
};

void TestFirstDayX11::firstDayWithoutTerminalOrEditor()
{
    quorrin::e2e::registerAccessibilityTypes();
    for (const QString& missing :
         {XSession::missingRequirement(), AccessibilityBus::missingRequirement(), SshServers::missingRequirement()}) {
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
    }
    for (const char* tool : {"dpkg-deb", "cpack", "ssh-keygen"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("the first-day test needs '%1' (scripts/install-deps installs it)")
                                 .arg(QLatin1String(tool))));
    }
    // The package that the fixture "package" built for this run.
    const QDir packages(QStringLiteral(QUORRIN_PACKAGE_FOLDER "/deb"));
    const QStringList debs = packages.entryList({QStringLiteral("*.deb")}, QDir::Files);
    QVERIFY2(debs.size() == 1,
             qPrintable(QStringLiteral("no single package in %1: run the test through CTest, "
                                       "whose fixture \"package\" builds it")
                            .arg(packages.path())));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("root"));
    const ProgramRun unpacked = runProgram(QStringLiteral("dpkg-deb"),
                                           {QStringLiteral("-x"), packages.filePath(debs.first()), root});
    QVERIFY2(unpacked.ok, qPrintable(unpacked.output));
    const QString monitorProgram = root + QStringLiteral("/usr/bin/quorrin-monitor");
    QVERIFY(QFile::exists(monitorProgram));

    // The three servers: one by password, one that lets root in by key only (as OpenSSH ships
    // it), one by password whose mirror has lost a disk.
    const QString home = dir.filePath(QStringLiteral("user/home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.ssh")));
    QVERIFY(QFile::setPermissions(home + QStringLiteral("/.ssh"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString key = home + QStringLiteral("/.ssh/id_ed25519");
    const ProgramRun keygen = runProgram(QStringLiteral("ssh-keygen"),
                                         {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                          QStringLiteral("-N"), QString(), QStringLiteral("-f"), key});
    QVERIFY2(keygen.ok, qPrintable(keygen.output));
    QFile publicKey(key + QStringLiteral(".pub"));
    QVERIFY(publicKey.open(QIODevice::ReadOnly));

    SshServers servers;
    SshServerSetup byPassword;
    byPassword.password = QStringLiteral("Web-Root-Pw1");
    SshServerSetup byKey;
    byKey.rootLogin = RootLogin::KeyOnly;
    byKey.authorizedKey = QString::fromUtf8(publicKey.readAll().trimmed());
    SshServerSetup degraded;
    degraded.password = QStringLiteral("Files-Root-Pw2");
    degraded.mdstat = QByteArray(quorrin::testsupport::kDegradedMdstat);
    QVERIFY2(servers.start({byPassword, byKey, degraded}), qPrintable(servers.errorString()));
    const QList<DayServer> day{
        {QStringLiteral("web1.example.org"), 0, byPassword.password, QStringLiteral("Clean"), true},
        {QStringLiteral("build.example.org"), 1, QString(), QStringLiteral("Clean"), true},
        {QStringLiteral("files.example.org"), 2, degraded.password, QStringLiteral("DIRTY!!!"), false},
    };

    // ssh's "~" is the test's HOME from here on.
    OpenSshHome sshHome(home);
    QVERIFY2(sshHome.isValid(), qPrintable(sshHome.errorString()));

    XSession x;
    QVERIFY2(x.start(QSize(1280, 1024)), qPrintable(x.errorString()));
    WindowManager windowManager;
    QVERIFY(windowManager.start(x));
    AccessibilityBus bus;
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));

    // The desktop session: the user's folders of its own, the installed package on PATH and in
    // XDG_DATA_DIRS, and the session bus that is also the accessibility bus.
    QProcessEnvironment session = x.environmentIn(dir.filePath(QStringLiteral("user")));
    QCOMPARE(session.value(QStringLiteral("HOME")), home);
    session.insert(QStringLiteral("XDG_RUNTIME_DIR"), sshHome.runtimePath());
    session.insert(QStringLiteral("PATH"), root + QStringLiteral("/usr/bin:") + session.value(QStringLiteral("PATH")));
    session.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/usr/share:/usr/local/share:/usr/share"));
    session.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    session.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    session.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    session.remove(QStringLiteral("PUTTYDIR"));
    session.remove(QStringLiteral("SSH_AUTH_SOCK"));
    // The program's end is read from its cycle log.
    session.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorrin.cycle.debug=true"));
    const QString settingsFile = session.value(QStringLiteral("XDG_CONFIG_HOME"))
        + QStringLiteral("/Quorrin/RemoteServerMonitor.ini");
    QVERIFY(!QFile::exists(settingsFile));

    // Keys typed into a window once it has the keyboard, as a user clicks into it first.
    const auto pressIn = [&x](quint32 window, const QStringList& keys) {
        return x.focus(window) && x.waitForFocus(window, kWindowMs) && x.typeKeys(keys);
    };

    QElapsedTimer dayTime;
    dayTime.start();
    MenuStart monitor(monitorProgram, dir.filePath(QStringLiteral("monitor.log")));

    // The first start: no store yet, so the program offers to create one (Yes is the default).
    QVERIFY2(monitor.start(session), qPrintable(monitor.errorString()));
    qInfo().noquote() << "started from the menu through" << monitor.route();
    std::optional<AccessibleProgram> found = bus.waitForProgram(monitor.pid(), kWindowMs);
    QVERIFY2(found, qPrintable(monitor.output()));
    const QString question = found->waitForWindow(QStringLiteral("alert message"), kCaption, kWindowMs);
    QVERIFY2(!question.isEmpty(), qPrintable(monitor.output()));
    const QList<QString> questionParts = found->descendants(question);
    QVERIFY2(
        std::any_of(questionParts.begin(), questionParts.end(),
                    [&](const QString& part) { return found->name(part).contains(QLatin1String("no server store")); }),
        "the start does not say that there is no store");
    const quint32 questionWindow = x.waitForWindow(exactName(kCaption), kWindowMs);
    QVERIFY(questionWindow != 0);
    QVERIFY(pressIn(questionWindow, {QStringLiteral("Return")}));
    QVERIFY(x.waitForWindowGone(questionWindow, kWindowMs));
    const QString main = found->waitForWindow(QStringLiteral("frame"), kCaption, kWindowMs);
    QVERIFY2(!main.isEmpty(), qPrintable(monitor.output()));
    const QString dataStore = session.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Quorrin/Servers.mdb");
    QVERIFY2(QFile::exists(dataStore), qPrintable(monitor.output()));

    // The OpenSSH client, chosen in the Settings window (Se&ttings... in the menu bar): Tab to the
    // SSH client's list, Down to its second choice, Save.
    quint32 mainWindow = x.waitForWindow(exactName(kCaption), kWindowMs);
    QVERIFY(mainWindow != 0);
    QVERIFY(pressIn(mainWindow, {QStringLiteral("alt+t")}));
    const QString settings = found->waitForWindow(QStringLiteral("dialog"), QStringLiteral("Settings"), kWindowMs);
    QVERIFY2(!settings.isEmpty(), qPrintable(monitor.output()));
    QString clientList;
    for (const QString& object : found->descendants(settings)) {
        if (found->roleName(object) == QLatin1String("combo box")
            && found->labelledBy(object).contains(QStringLiteral("SSH client")))
            clientList = object;
    }
    QVERIFY(!clientList.isEmpty());
    QCOMPARE(found->name(clientList), QStringLiteral("plink"));
    QVERIFY(tabTo(x, *found, clientList));
    QVERIFY(x.typeKeys({QStringLiteral("Down")}));
    QVERIFY(waitFor([&] { return found->name(clientList) == QLatin1String("openssh"); }, kWindowMs));
    QVERIFY(x.typeKeys({QStringLiteral("alt+s")}));
    QVERIFY(
        waitFor([&] { return found->waitForWindow(QStringLiteral("dialog"), QStringLiteral("Settings"), 0).isEmpty(); },
                kWindowMs));
    QFile written(settingsFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray settingsText = written.readAll();
    QVERIFY2(QRegularExpression(QStringLiteral("^SshClient=openssh$"), QRegularExpression::MultilineOption)
                 .match(QString::fromUtf8(settingsText))
                 .hasMatch(),
             settingsText.constData());

    // The client is chosen at start: the program is closed and started from the menu again.
    QVERIFY(x.requestClose(mainWindow));
    QVERIFY2(monitor.endedInOrder(kWindowMs), qPrintable(monitor.output()));
    QVERIFY2(monitor.start(session), qPrintable(monitor.errorString()));
    found = bus.waitForProgram(monitor.pid(), kWindowMs);
    QVERIFY2(found, qPrintable(monitor.output()));
    const AccessibleProgram& program = *found;
    QVERIFY2(!program.waitForWindow(QStringLiteral("frame"), kCaption, kWindowMs).isEmpty(),
             qPrintable(monitor.output()));
    mainWindow = x.waitForWindow(exactName(kCaption), kWindowMs);
    QVERIFY(mainWindow != 0);

    // Server Maintenance, and in it Add Server for each server.
    QVERIFY(pressIn(mainWindow, {QStringLiteral("alt+m")}));
    const quint32 maintenance = x.waitForWindow(exactName(QStringLiteral("Server Maintenance")), kWindowMs);
    QVERIFY2(maintenance != 0, qPrintable(monitor.output()));
    const QString hostKeyLine = servers.knownHostsLine(0);
    const QString fingerprint = fingerprintOf(hostKeyLine.section(QLatin1Char(' '), 1));
    QVERIFY(fingerprint.size() > 10);

    // The verification window's result once the login has ended.
    const auto verificationResult = [&](const QString& domain) {
        const QString caption = QStringLiteral("Verification of %1").arg(domain);
        QString text;
        waitFor(
            [&] {
                const QString window = program.waitForWindow(QStringLiteral("frame"), caption, 0);
                text = window.isEmpty() ? QString() : program.description(window);
                return !text.isEmpty() && !text.startsWith(QLatin1String("Verifying"));
            },
            kWindowMs);
        return text;
    };

    for (const DayServer& server : day) {
        QVERIFY(pressIn(maintenance, {QStringLiteral("alt+a")}));
        const quint32 editor = x.waitForWindow(exactName(QStringLiteral("Add Server")), kWindowMs);
        QVERIFY2(editor != 0, qPrintable(monitor.output()));
        QVERIFY(x.waitForFocus(editor, kWindowMs));
        QVERIFY(x.typeText(server.domain));
        QVERIFY(x.typeKeys({QStringLiteral("Tab")}));
        QVERIFY(x.typeText(QStringLiteral("127.0.0.1")));
        QVERIFY(x.typeKeys({QStringLiteral("Tab")}));
        QVERIFY(x.typeText(servers.server(server.index).portText()));
        QVERIFY(x.typeKeys({QStringLiteral("Tab")}));
        if (!server.password.isEmpty())
            QVERIFY(x.typeText(server.password));
        QVERIFY(x.typeKeys({QStringLiteral("Return")}));
        QVERIFY2(x.waitForWindowGone(editor, kWindowMs), qPrintable(monitor.output()));

        // The host key is unknown to ssh: the verification says so and offers it.
        const QString caption = QStringLiteral("Verification of %1").arg(server.domain);
        const QString refused = verificationResult(server.domain);
        QVERIFY2(refused.startsWith(QLatin1String("Not verified")) && refused.contains(QLatin1String("host key")),
                 qPrintable(server.domain + QStringLiteral(": ") + refused + QLatin1Char('\n') + monitor.output()));
        const quint32 verification = x.waitForWindow(exactName(caption), kWindowMs);
        QVERIFY(verification != 0);
        QVERIFY(pressIn(verification, {QStringLiteral("alt+a")}));

        // Its type and fingerprint, those of the server's key, and Accept key.
        const QString hostKeyCaption = QStringLiteral("Host key of %1").arg(server.domain);
        const QString hostKeyDialog = program.waitForWindow(QStringLiteral("dialog"), hostKeyCaption, kWindowMs);
        QVERIFY2(!hostKeyDialog.isEmpty(), qPrintable(monitor.output()));
        const QString shown = program.first(hostKeyDialog, QStringLiteral("label"));
        QString text;
        QVERIFY2(waitFor(
                     [&] {
                         text = program.name(shown);
                         return text.contains(QLatin1String("does not know yet"));
                     },
                     kWindowMs),
                 qPrintable(text));
        QVERIFY2(text.contains(fingerprint), qPrintable(text + QStringLiteral("\nexpected ") + fingerprint));
        QVERIFY2(text.contains(servers.server(server.index).portText()), qPrintable(text));
        const quint32 hostKeyWindow = x.waitForWindow(exactName(hostKeyCaption), kWindowMs);
        QVERIFY(hostKeyWindow != 0);
        QVERIFY(pressIn(hostKeyWindow, {QStringLiteral("alt+a")}));
        QVERIFY2(waitFor(
                     [&] {
                         text = program.name(shown);
                         return text.contains(QLatin1String("is accepted and stored"));
                     },
                     kWindowMs),
                 qPrintable(text));
        QVERIFY(x.typeKeys({QStringLiteral("Escape")}));
        QVERIFY(x.waitForWindowGone(hostKeyWindow, kWindowMs));

        // With the key stored, the verification window has logged in again and says so.
        const QString verificationWindow = program.waitForWindow(QStringLiteral("frame"), caption, kWindowMs);
        QVERIFY(!verificationWindow.isEmpty());
        QString verified;
        QVERIFY2(waitFor(
                     [&] {
                         verified = program.description(verificationWindow);
                         return verified == QLatin1String("Server Verified!");
                     },
                     kWindowMs),
                 qPrintable(server.domain + QStringLiteral(": ") + verified + QLatin1Char('\n') + monitor.output()));
        QVERIFY(pressIn(verification, {QStringLiteral("Escape")}));
        QVERIFY(x.waitForWindowGone(verification, kWindowMs));
    }
    QVERIFY(pressIn(maintenance, {QStringLiteral("alt+d")}));
    QVERIFY(x.waitForWindowGone(maintenance, kWindowMs));

    // The first cycle offers each server's RAID status as its baseline: the healthy ones are
    // accepted (Cancel is the default: Tab to OK, space), the degraded one is not (Escape).
    const QString main2 = program.waitForWindow(QStringLiteral("frame"), kCaption, kWindowMs);
    QVERIFY(!main2.isEmpty());
    const QString grid = program.find(main2, QStringLiteral("table"), QStringLiteral("Servers"));
    QVERIFY(!grid.isEmpty());
    const auto cellText = [&](int row, int column) { return program.name(program.cell(grid, row, column)); };
    QList<QString> answered;
    const bool cycleDone = waitFor(
        [&] {
            for (const DayServer& server : day) {
                if (answered.contains(server.domain))
                    continue;
                const QList<quint32> prompt = x.windowsNamed(exactName(server.domain));
                if (prompt.isEmpty())
                    continue;
                if (pressIn(prompt.first(),
                            server.acceptBaseline ? QStringList{QStringLiteral("Tab"), QStringLiteral("space")}
                                                  : QStringList{QStringLiteral("Escape")})
                    && x.waitForWindowGone(prompt.first(), kWindowMs))
                    answered << server.domain;
            }
            if (program.tableProperty(grid, QStringLiteral("NRows")) != day.size())
                return false;
            int judged = 0;
            for (int row = 0; row < day.size(); ++row) {
                const QString raid = cellText(row, 3);
                judged += !raid.isEmpty() && raid != QLatin1String(">Pending...") ? 1 : 0;
            }
            return answered.size() == day.size() && judged == day.size();
        },
        kCycleMs);
    QVERIFY2(cycleDone,
             qPrintable(QStringLiteral("prompts answered: %1\n%2")
                            .arg(QStringList(answered).join(QStringLiteral(", ")), monitor.output())));

    // Every server with its verdict: online, no host key left as a reason, the RAID judged.
    for (int row = 0; row < day.size(); ++row) {
        const QString domain = cellText(row, 0);
        const auto server = std::find_if(day.begin(), day.end(),
                                         [&](const DayServer& s) { return s.domain == domain; });
        QVERIFY2(server != day.end(), qPrintable(domain));
        const QString status = program.cell(grid, row, 1);
        QVERIFY2(program.name(status) == QLatin1String("Online"),
                 qPrintable(domain + QStringLiteral(": ") + program.name(status) + QStringLiteral(" — ")
                            + program.description(status)));
        QVERIFY2(!program.description(status).contains(QLatin1String("host key")),
                 qPrintable(program.description(status)));
        const QString raid = program.cell(grid, row, 3);
        QVERIFY2(program.name(raid) == server->raid,
                 qPrintable(domain + QStringLiteral(": ") + program.name(raid) + QStringLiteral(" — ")
                            + program.description(raid)));
        if (!server->acceptBaseline)
            QVERIFY2(program.description(raid).contains(QLatin1String("degraded")),
                     qPrintable(program.description(raid)));
    }
    qInfo().noquote() << QStringLiteral("the first day took %1 s").arg(double(dayTime.elapsed()) / 1000.0, 0, 'f', 1);

    // The key server let root in by the key alone, and ssh kept the host keys in the test's
    // known_hosts.
    QVERIFY(servers.keyLogins(1) >= 1);
    QVERIFY(!sshHome.sshFile(QStringLiteral("known_hosts")).isEmpty());

    QVERIFY(x.requestClose(mainWindow));
    QVERIFY2(monitor.endedInOrder(kWindowMs), qPrintable(monitor.output()));
}

QTEST_GUILESS_MAIN(TestFirstDayX11)
#include "tst_firstday_x11.moc"
