/*
 * Runs a private Xvfb server and drives the windows on it through short-lived command-line
 * programs. start() must succeed first, because it sets the display name that the environments and
 * each tool call use. Window queries and input then go through run(), which reduces a program's
 * result to its output or nothing, and the callers turn that into a list, a number, a rectangle or
 * a bool. The waitFor methods poll those queries until a deadline. The server lives as long as the
 * object.
 */
#include "XSession.h"

#include <QMap>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorrin::e2e {

namespace {

constexpr int kStartMs = 15000;
constexpr int kToolMs = 15000;
// The first descriptor after the three standard streams. The -displayfd argument and the dup2 in
// the child must name the same number.
constexpr int kDisplayFd = 3;

QString tool()
{
    return QStringLiteral(QUORRIN_X11_TOOL);
}

}  // namespace

// Escapes each special character and anchors both ends, so "Monitor v0.3" becomes "^Monitor
// v0\.3$" and matches neither "Monitor v0x3" nor a longer title.
QString exactName(const QString& text)
{
    // POSIX extended regular expression, as xdotool takes it.
    QString escaped;
    for (const QChar c : text) {
        if (QStringLiteral("\\^$.|?*+()[]{}").contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('^') + escaped + QLatin1Char('$');
}

QString XSession::missingRequirement()
{
    for (const char* program : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral(
                       "the end-to-end tests need '%1' (scripts/install-deps installs it), which is not on PATH")
                .arg(QLatin1String(program));
    }
    if (!QFile::exists(tool()))
        return QStringLiteral("the helper %1 has not been built").arg(tool());
    return {};
}

XSession::~XSession()
{
    // Asks first and kills only after five seconds without an end; a server that never started is
    // skipped.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

bool XSession::start(QSize screen)
{
    // Xvfb picks a free display number itself and writes it to the descriptor given after
    // -displayfd once it takes clients: no race with other X servers on this machine.
    int ready[2] = {-1, -1};
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe for Xvfb");
        return false;
    }
    const int writeEnd = ready[1];
    m_server.setProgram(QStringLiteral("Xvfb"));
    m_server.setArguments({QStringLiteral("-displayfd"), QString::number(kDisplayFd), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    m_server.setStandardInputFile(QProcess::nullDevice());
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child process between fork and exec, so both calls affect Xvfb and not the test.
    m_server.setChildProcessModifier([writeEnd] {
        ::dup2(writeEnd, kDisplayFd);        // the copy stays open across exec
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the X server must not outlive the test
    });
    // The parent's write end is closed right after the start. While it stayed open, the read end
    // would never report end of file, and an Xvfb that died early would be noticed only at the
    // deadline.
    m_server.start();
    ::close(writeEnd);
    if (!m_server.waitForStarted(kStartMs)) {
        ::close(ready[0]);
        m_error = QStringLiteral("Xvfb cannot be started: ") + m_server.errorString();
        return false;
    }
    QByteArray number;
    QDeadlineTimer deadline(kStartMs);
    // The number may arrive in pieces, so reading goes on until the newline. Each poll waits at
    // most a second, and one that times out or is interrupted leads back to the deadline check.
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd readable{ready[0], POLLIN, 0};
        if (::poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 1000))) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n <= 0)
            break;  // Xvfb ended without taking clients
        number.append(buffer, n);
    }
    ::close(ready[0]);
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    // Digits without the newline are refused: "1" cut off from "12\n" would convert without error
    // but name another display.
    if (!number.endsWith('\n') || !ok) {
        // Gives a failing server up to a second to end, so that its last messages get into the
        // error text; the merged channels bring in standard error too.
        m_server.waitForFinished(1000);
        m_error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAll());
        return false;
    }
    m_display = QStringLiteral(":%1").arg(display);
    return true;
}

// Builds on the test's own environment and takes out what could lead a program to the user's
// desktop: the Wayland display and the X authority file. Qt programs are held to X11 by the xcb
// platform.
QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QProcessEnvironment XSession::environmentIn(const QString& folder) const
{
    QProcessEnvironment result = environment();
    const auto made = [&folder](const char* name) {
        QString path = folder + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(path);
        return path;
    };
    result.insert(QStringLiteral("XDG_CONFIG_HOME"), made("config"));
    result.insert(QStringLiteral("XDG_STATE_HOME"), made("state"));
    result.insert(QStringLiteral("XDG_DATA_HOME"), made("data"));
    result.insert(QStringLiteral("HOME"), made("home"));
    const QString runtime = made("runtime");
    // mkpath leaves the mode to the umask, so it is set explicitly, which also tightens a folder
    // that already existed.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    result.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return result;
}

// Blocks until the program ends. A program that cannot start, takes longer than kToolMs, crashes
// or returns a status other than 0 gives nullopt; success without output gives an empty array, so
// callers can use has_value() as the verdict.
std::optional<QByteArray> XSession::run(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(kToolMs)) {
        process.kill();
        process.waitForFinished(kToolMs);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QList<quint32> XSession::windowsNamed(const QString& pattern) const
{
    QList<quint32> windows;
    // xdotool exits 1 when nothing matches.
    const std::optional<QByteArray> out = run(QStringLiteral("xdotool"),
                                              {QStringLiteral("search"), QStringLiteral("--name"), pattern});
    if (!out)
        return windows;
    // The newline at the end leaves an empty last piece, which fails the conversion and is
    // dropped: "4194305\n" gives one window.
    for (const QByteArray& line : out->split('\n')) {
        bool ok = false;
        const quint32 window = line.trimmed().toUInt(&ok);
        if (ok && window != 0)
            windows.append(window);
    }
    return windows;
}

// Output that is not a number also converts to 0, the same answer as a failed call.
quint32 XSession::focusedWindow() const
{
    const std::optional<QByteArray> out = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    return out ? out->trimmed().toUInt() : 0;
}

bool XSession::windowExists(quint32 window) const
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)}).has_value();
}

// True says only that xdotool succeeded; waitForFocus() tells when the focus has really arrived.
bool XSession::focus(quint32 window) const
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QString::number(window)}).has_value();
}

bool XSession::typeKeys(const QStringList& keys) const
{
    return run(QStringLiteral("xdotool"),
               QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys)
        .has_value();
}

// The "--" ends the options, so text that begins with a dash is typed and not parsed. At 50 ms a
// character, about 300 characters use up the 15 seconds that run() allows.
bool XSession::typeText(const QString& text) const
{
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("--"), text})
        .has_value();
}

std::optional<QRect> XSession::windowGeometry(quint32 window) const
{
    // xwininfo's absolute position is the window's own; xdotool's counts a reparenting window
    // manager's frame twice.
    const std::optional<QByteArray> out = run(QStringLiteral("xwininfo"),
                                              {QStringLiteral("-id"), QString::number(window)});
    if (!out)
        return std::nullopt;
    QMap<QByteArray, int> values;
    // A line such as "  Width: 640" becomes the key "Width" with 640. Lines without a colon or
    // with a value that is no whole number are passed over.
    for (const QByteArray& line : out->split('\n')) {
        const qsizetype colon = line.indexOf(':');
        bool ok = false;
        const int value = line.mid(colon + 1).trimmed().toInt(&ok);
        if (colon > 0 && ok)
            values.insert(line.left(colon).trimmed(), value);
    }
    // All four values must be present, since a missing one would otherwise read as 0 and pass for
    // a real position or size.
    for (const char* key : {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"}) {
        if (!values.contains(key))
            return std::nullopt;
    }
    return QRect(values.value("Absolute upper-left X"), values.value("Absolute upper-left Y"), values.value("Width"),
                 values.value("Height"));
}

// Success means the request was made, not that the window closed; waitForWindowGone() checks that.
bool XSession::requestClose(quint32 window) const
{
    return run(tool(), {QStringLiteral("close"), QString::number(window)}).has_value();
}

QImage XSession::capture(quint32 window, const QString& pngFile) const
{
    if (!run(tool(), {QStringLiteral("screenshot"), QString::number(window), pngFile}))
        return {};
    // The image is loaded from the file handed to the helper, and that file is left in place for
    // the caller.
    return QImage(pngFile);
}

// Looks once before it checks the deadline, so a timeout of 0 still makes one query. With several
// matches the first one listed is returned. Events are served only in the 50 ms pauses, not while
// xdotool runs.
quint32 XSession::waitForWindow(const QString& pattern, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        const QList<quint32> windows = windowsNamed(pattern);
        if (!windows.isEmpty())
            return windows.first();
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return 0;
}

bool XSession::waitForFocus(quint32 window, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (focusedWindow() == window)
            return true;
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return false;
}

bool XSession::waitForWindowGone(quint32 window, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (!windowExists(window))
            return true;
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return false;
}

}  // namespace quorrin::e2e
