// quorrin-store: the command-line companion of the monitor for its server store.

#include "app/Settings.h"
#include "app/StoreLocation.h"
#include "settings/SettingTable.h"
#include "store/Cipher.h"
#include "store/PasswordRule.h"
#include "store/ServerCursor.h"
#include "store/StorePrivacy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using quorrin::store::Field;
using quorrin::store::StoreError;

// Creates an empty server store, or adds one server to an existing one, from the command line.
// main() first takes --store out of the arguments, so that the commands see only their own, then
// hands over to init() or add(). add() settles its arguments before it loads the settings and
// reads the password, because the settings supply the cipher that the password is checked against
// and enciphered with. The store is opened last, once the whole record is known. Results go to
// standard output, while failures and the password prompt go to standard error.
constexpr const char* kUsage =
    "Usage: quorrin-store [--store FILE] <command> [options]\n"
    "\n"
    "Works on the server store \"Servers.mdb\" in the current directory, or on FILE. The desktop\n"
    "menu's monitor keeps its store in ~/.local/share/Quorrin/Servers.mdb ($XDG_DATA_HOME/Quorrin).\n"
    "\n"
    "Commands:\n"
    "  init     create an empty store with the table Server; an existing file is never touched\n"
    "  add <domain> [--host [USER@]HOST] [--port PORT] [--baseline-file FILE]\n"
    "           store a server; its password is read from standard input as one line (asked\n"
    "           for without echo on a terminal; input of more than one line is refused) and is\n"
    "           stored enciphered under the %1 of the settings file, which is created\n"
    "           first when there is none. An empty line stores a server that logs in by key\n"
    "           (the SSH agent's keys, or the %2 setting's); no input at all is refused.\n"
    "           HOST defaults to the domain, PORT to 22; USER@HOST logs in as USER instead of\n"
    "           root; FILE holds the accepted RAID status (/proc/mdstat) text.\n"
    "  --store FILE  the store to work on (default: Servers.mdb in the current directory)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 done, 1 failed (the message says why), 2 wrong usage.\n";

// The usage, with the settings' names from their table.
QByteArray usageText()
{
    // Both names go in through one arg() call, which fills %1 and %2 in a single pass. A percent
    // sign followed by a digit elsewhere in the text would be taken for a placeholder too.
    return QString::fromUtf8(kUsage)
        .arg(quorrin::settings::name(quorrin::settings::Key::CipherKey),
             quorrin::settings::name(quorrin::settings::Key::KeyFile))
        .toLocal8Bit();
}

// Only prints: the caller still has to return the exit status, 1 for a failure or 2 for wrong
// usage.
void fail(const QString& message)
{
    QTextStream(stderr) << "quorrin-store: " << message << '\n';
}

// A relative name is resolved against the current directory, so the message tells which file was
// meant.
QString shownPath(const QString& file)
{
    return QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
}

int init(const QString& storeFile)
{
    try {
        quorrin::store::createStore(storeFile);
    } catch (const StoreError& error) {
        fail(error.message());
        return 1;
    }
    QTextStream(stdout) << "Created an empty server store " << shownPath(storeFile) << ".\n";
    return 0;
}

// Echo of a terminal on standard input is off while this object lives.
class QuietTerminal {
public:
    QuietTerminal()
    {
        // When standard input is not a terminal, or its state cannot be read, nothing is changed
        // and no prompt appears, so piped input stays quiet.
        if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also discards what was typed before the prompt. m_active records whether
            // the change took effect, as only then has the destructor something to put back.
            m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
            std::fputs("Password: ", stderr);
            std::fflush(stderr);
        }
    }
    ~QuietTerminal()
    {
        if (m_active) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
            // The Enter that ended the password was not echoed, so the cursor is still on the
            // prompt's line.
            std::fputs("\n", stderr);
        }
    }
    // A copy would restore the terminal a second time when it is destroyed.
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

// More than a password can ever be: standard input beyond this is not read.
constexpr std::size_t kLongestInput = 4096;

// The password from standard input (UTF-8), without its line end: on a terminal the line typed;
// otherwise the whole input, of which only a last line feed (or carriage return and line feed)
// is the line end, so that a password holding a line break is refused rather than cut short.
// None when there is no input at all; tooLong when there is more than longestInput bytes.
std::optional<QString> readPassword(bool& tooLong)
{
    // Lives until the function returns, so echo comes back on each return path, including the one
    // without input.
    QuietTerminal quiet;
    const bool oneLine = ::isatty(STDIN_FILENO);
    std::string text;
    bool any = false;
    tooLong = false;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        any = true;
        // Tested before the byte is added: 4096 bytes, line end included, are accepted, and the
        // 4097th sets tooLong. The text returned then is cut short, so the caller must look at
        // tooLong before using it.
        if (text.size() == kLongestInput) {
            tooLong = true;
            break;
        }
        text.push_back(char(c));
        if (oneLine && c == '\n')
            break;
    }
    // End of input at once gives no value, whereas a lone line feed gives an empty password. add()
    // refuses the first and takes the second as a login by key.
    if (!any)
        return std::nullopt;
    // At most one line end goes: "abc\r\n" becomes "abc", but "abc\n\n" keeps one line feed, which
    // is left for the password rule to judge.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    const QString password = QString::fromStdString(text);
    std::fill(text.begin(), text.end(), '\0');
    return password;
}

bool isPortText(const QString& port)
{
    bool ok = false;
    const uint value = port.toUInt(&ok);
    // toUInt() alone would also take a sign or surrounding spaces, as in "+22", hence the test of
    // each character. The length limit refuses zero-padded text such as "000022". Empty text fails
    // the conversion, so add() tests for it beforehand.
    return ok && value >= 1 && value <= 65535 && port.size() <= 5
        && std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

int add(const QStringList& args, const QString& storeFile)
{
    QString domain;
    QString host;
    QString port;
    QString baselineFile;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Points to the variable that receives the next argument; it stays null when the argument
        // is not an option that takes a value.
        QString* option = nullptr;
        if (arg == QLatin1String("--host"))
            option = &host;
        else if (arg == QLatin1String("--port"))
            option = &port;
        else if (arg == QLatin1String("--baseline-file"))
            option = &baselineFile;
        if (option != nullptr) {
            // The following argument is taken as the value whatever it looks like, and is skipped
            // by the loop. An option given twice keeps its last value.
            if (i + 1 >= args.size()) {
                fail(QStringLiteral("%1 needs a value").arg(arg));
                return 2;
            }
            *option = args[++i];
        } else if (arg.startsWith(QLatin1String("--"))) {
            fail(QStringLiteral("unknown option %1 (passwords are read from standard input, never from "
                                "an argument)")
                     .arg(arg));
            return 2;
        } else if (domain.isEmpty()) {
            domain = arg;
        } else {
            fail(QStringLiteral("only one domain can be added at a time"));
            return 2;
        }
    }
    if (domain.trimmed().isEmpty()) {
        fail(QStringLiteral("add needs a domain"));
        return 2;
    }
    // An empty port is let through and stored as empty text; the default is not filled in here.
    if (!port.isEmpty() && !isPortText(port)) {
        fail(QStringLiteral("the port \"%1\" is not a number from 1 to 65535").arg(port));
        return 2;
    }
    // Only the user part of HOST is judged here; the text itself is stored whole, as it was given.
    if (const std::optional<QString> problem = quorrin::store::loginUserProblem(
            quorrin::store::loginDestination(host).user)) {
        fail(*problem);
        return 2;
    }
    // The baseline is stored as the bytes the file holds, as a probe's RAID status is.
    QByteArray baseline;
    if (!baselineFile.isEmpty()) {
        QFile file(baselineFile);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("the baseline file %1 cannot be read: %2").arg(baselineFile, file.errorString()));
            return 1;
        }
        baseline = file.readAll();
    }

    quorrin::app::Settings settings;
    try {
        // Done before the password is asked for, so that unusable settings end the command without
        // a prompt.
        settings = quorrin::app::loadOrCreateSettings();
    } catch (const quorrin::app::SettingsError& error) {
        fail(error.message());
        return 1;
    }

    bool tooLong = false;
    const std::optional<QString> password = readPassword(tooLong);
    if (!password) {
        fail(QStringLiteral("no password: give it on standard input, as one line"));
        return 1;
    }
    if (tooLong) {
        fail(QStringLiteral("standard input holds more than %1 bytes, far more than a password can have; nothing "
                            "was stored")
                 .arg(kLongestInput));
        return 1;
    }
    // An empty line: no password, a server that logs in by key.
    const bool byKey = password->isEmpty();
    // The rule is run on an empty password as well, but its verdict counts only when there is one
    // to store.
    if (const std::optional<QString> problem = quorrin::store::passwordProblem(*password, settings.cipher);
        problem && !byKey) {
        fail(*problem + QStringLiteral("; nothing was stored"));
        return 1;
    }
    // The result is dereferenced without a test, which relies on passwordProblem() having accepted
    // this same password under this same cipher. Keep the two calls together.
    const QByteArray stored = byKey ? QByteArray() : *quorrin::store::encipher(*password, settings.cipher);

    try {
        quorrin::store::ServerCursor cursor(storeFile);
        cursor.open();
        // Only a warning: the server is stored all the same.
        if (const QString warning = quorrin::store::readableByOthersWarningOnce(cursor.fileName()); !warning.isEmpty())
            QTextStream(stderr) << "quorrin-store: warning: " << warning << '\n';
        // The fields written below belong to the record begun here; Update() is the step that
        // stores it.
        cursor.AddNew();
        cursor.write(Field::Domain, domain);
        cursor.write(Field::ServerHost, host);
        cursor.write(Field::SSHPort, port);
        cursor.write(Field::ServerPassword, stored);
        cursor.write(Field::RAID_Status, baseline);
        try {
            cursor.Update();
        } catch (const StoreError& error) {
            // Gives up the pending record while the cursor is still open. A duplicate domain gets
            // its own message here; other errors are thrown on to the outer handler.
            cursor.CancelUpdate();
            if (error.number() == quorrin::store::StoreErrorNumber::DuplicateKey) {
                fail(QStringLiteral("a server with the domain \"%1\" is stored already; nothing was stored")
                         .arg(domain));
                return 1;
            }
            throw;
        }
    } catch (const StoreError& error) {
        fail(error.number() == quorrin::store::StoreErrorNumber::FileNotFound
                 ? quorrin::app::missingStoreText(storeFile)
                 : error.message());
        return 1;
    }
    QTextStream(stdout) << "Stored the server \"" << domain << "\""
                        << (baseline.isEmpty() ? "" : " with a RAID baseline")
                        << (byKey ? ", without a password: it logs in by key" : "") << ".\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The same name that quorrin-monitor sets, so whatever Qt derives from it is alike in both
    // programs.
    QCoreApplication::setApplicationName(QStringLiteral("Quorrin Remote Server Monitor"));
    QStringList args = app.arguments().mid(1);
    // --store FILE (or --store=FILE) may stand anywhere; it names the store of every command.
    QString storeFile = QString::fromLatin1(quorrin::store::kDefaultStoreFile);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const bool joined = args[i].startsWith(QLatin1String("--store="));
        if (args[i] != QLatin1String("--store") && !joined)
            continue;
        if (!joined && i + 1 >= args.size()) {
            fail(QStringLiteral("--store needs a file"));
            return 2;
        }
        // "--store=" is 8 characters long, so "--store=a.mdb" yields "a.mdb". When the option is
        // repeated, the last file counts.
        storeFile = joined ? args[i].mid(8) : args[i + 1];
        args.remove(i, joined ? 1 : 2);
        if (storeFile.isEmpty()) {
            fail(QStringLiteral("--store needs a file"));
            return 2;
        }
        // The removal moved the next argument to this index, so the step back cancels the loop's
        // increment. At index 0 it gives -1, which the signed qsizetype can hold.
        --i;
    }
    // Counted after --store is gone, so "--store FILE --help" still shows the help.
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        std::fputs(usageText().constData(), stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("--version")) {
        std::printf("quorrin-store %s\n", QUORRIN_VERSION);
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("init"))
        return init(storeFile);
    if (!args.isEmpty() && args[0] == QLatin1String("add"))
        return add(args.mid(1), storeFile);
    // Reached with no command, an unknown one, or extra arguments after init: the usage is then an
    // error message, unlike the requested help above.
    std::fputs(usageText().constData(), stderr);
    return 2;
}
