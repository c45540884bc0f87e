// quorrin-check: the monitor's check of stored servers as a monitoring plugin, for Nagios,
// Icinga and Prometheus's textfile collector. It reads the server store and the settings file
// and never changes either; it needs no display.

#include "app/HomeFolder.h"
#include "app/ProgramExit.h"
#include "app/Settings.h"
#include "app/StoreLocation.h"
#include "check/HostKeyStep.h"
#include "check/PluginReport.h"
#include "check/ServerCheck.h"
#include "files/WholeFile.h"
#include "remote/AllClients.h"
#include "remote/CaptureFolder.h"
#include "store/ServerCursor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using quorrin::check::PluginState;
using quorrin::check::ServerReport;

constexpr int kDefaultTimeout = 10;
constexpr int kLongestTimeout = 86400;
constexpr int kMostChildren = 64;
// A child whose own time limit failed to end it is ended this much later.
constexpr int kChildGraceSeconds = 30;

constexpr char kShortUsage[] =
    "Usage: quorrin-check -H DOMAIN [-t SECONDS] [--store FILE] [--settings FILE] [--format nagios|prometheus]\n"
    "                     [--output FILE]\n"
    "       quorrin-check --all [-j N] [-t SECONDS] [--store FILE] [--settings FILE]\n"
    "                     [--format nagios|prometheus] [--output FILE]\n"
    "       quorrin-check --accept-host-key DOMAIN [--store FILE] [--settings FILE]\n"
    "       quorrin-check --help | --version\n";

constexpr char kHelp[] =
    "\n"
    "Checks servers of the Quorrin Remote Server Monitor's store as a monitoring plugin: the same\n"
    "status probe over SSH (plink, password through a private FIFO) and the same judgement as the\n"
    "monitor. The store and the settings file are only read, never created or changed, so the\n"
    "check runs safely beside a running monitor.\n"
    "\n"
    "Options:\n"
    "  -H, --hostname DOMAIN  check the stored server with this Domain (exact, letter case counts)\n"
    "  --all                  check every stored server; the output keeps the store order\n"
    "  -j, --parallel N       with --all: check up to N servers at once (1 to 64, default 1), each\n"
    "                         in a child process of its own that runs one probe\n"
    "  -t, --timeout SECONDS  time limit of each server's probe, 1 to 86400 (default 10); a probe\n"
    "                         still running then is ended and the server is CRITICAL\n"
    "  --store FILE           the server store (default: Servers.mdb in the working directory;\n"
    "                         the desktop menu's monitor keeps its own in\n"
    "                         ~/.local/share/Quorrin/Servers.mdb)\n"
    "  --settings FILE        the settings file to read in place of the user's (below); it is\n"
    "                         refused on the same terms\n"
    "  --format FORMAT        nagios (default): the plugin output below; prometheus: the text\n"
    "                         exposition format, gauges labelled with each server's domain\n"
    "  --output FILE          write the output to FILE instead of standard output, atomically (a\n"
    "                         temporary file in the same folder, then renamed), as the node\n"
    "                         exporter's textfile collector needs it\n"
    "  --accept-host-key DOMAIN\n"
    "                         on a terminal, as the user the checks run as: log in once to the\n"
    "                         stored host and port of DOMAIN, so that the SSH client asks its own\n"
    "                         question about the server's host key and caches it for this user\n"
    "                         (exit status 0 when the login succeeded, 2 when it did not, 3 when\n"
    "                         no login was made); refused without a terminal\n"
    "  -h, --help             show this text\n"
    "  -V, --version          show the version\n"
    "  --report               with -H: print the report as one line of JSON instead (the form in\n"
    "                         which a child of --parallel hands its report over)\n"
    "\n"
    "Output (nagios): one line, \"QUORRIN <STATE> - <text> | <perfdata>\", naming the domain, the\n"
    "uptime, the RAID and the backup state; perfdata 'uptime' and 'probe_time', in seconds. With\n"
    "--all: a summary line with the count of each state, then one line \"<STATE> - <text>\" per\n"
    "server.\n"
    "\n"
    "States and exit status:\n"
    "  0 OK        the server answered, its RAID status equals the accepted baseline, and its\n"
    "              backup report says success or there is none\n"
    "  1 WARNING   no RAID baseline accepted yet (open the monitor to accept one)\n"
    "  2 CRITICAL  offline, timed out, RAID status differs from the baseline, or backup failed\n"
    "  3 UNKNOWN   the domain is not stored, the store or the settings file cannot be read, a\n"
    "              stored password cannot be read, the SSH client (PlinkProgram)\n"
    "              cannot be started or the probe's capture cannot be made here, or the\n"
    "              options are wrong\n"
    "With --all the exit status is the worst state: CRITICAL, then UNKNOWN, then WARNING, then OK;\n"
    "a store without servers is UNKNOWN.\n"
    "\n"
    "Gauges (prometheus): quorrin_check_success (store and settings read), quorrin_check_state,\n"
    "quorrin_server_up, quorrin_raid_baseline_accepted, quorrin_raid_matches_baseline,\n"
    "quorrin_backup_ok, quorrin_uptime_seconds, quorrin_boot_time_seconds,\n"
    "quorrin_probe_duration_seconds.\n"
    "\n"
    "Files: the settings file $XDG_CONFIG_HOME/Quorrin/RemoteServerMonitor.ini (normally\n"
    "~/.config/Quorrin/RemoteServerMonitor.ini) with the CipherKey the passwords were stored\n"
    "under, and PuTTY's host keys in ~/.putty/sshhostkeys, both of the user the check runs as.\n"
    "When HOME is unset or empty (as a service manager may start the check), ~ is the user's home\n"
    "in the password database, for the settings file and for the SSH client alike.\n";

enum class Format { Nagios, Prometheus };

struct Options {
    std::optional<QString> domain;
    bool all = false;
    int timeout = kDefaultTimeout;
    QString store = QString::fromLatin1(quorrin::store::kDefaultStoreFile);
    QString settings;  // empty: the user's settings file
    Format format = Format::Nagios;
    QString output;
    int parallel = 1;
    bool report = false;                   // -H as a child of --parallel: the report as JSON
    std::optional<QString> acceptHostKey;  // the domain whose host key is to be cached
    bool help = false;
    bool version = false;
};

// Reads the options; the problem in words when they cannot be used.
std::optional<QString> parseOptions(const QStringList& args, Options& options)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        std::optional<QString> inlineValue;
        if (name.startsWith(QLatin1String("--")) && name.contains(u'=')) {
            inlineValue = name.mid(name.indexOf(u'=') + 1);
            name = name.left(name.indexOf(u'='));
        }
        const auto value = [&]() -> std::optional<QString> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        const auto flagOnly = [&]() { return !inlineValue; };

        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            options.help = true;
        } else if (name == QLatin1String("-V") || name == QLatin1String("--version")) {
            options.version = true;
        } else if (name == QLatin1String("--all") && flagOnly()) {
            options.all = true;
        } else if (name == QLatin1String("--report") && flagOnly()) {
            options.report = true;
        } else if (name == QLatin1String("-j") || name == QLatin1String("--parallel")) {
            const std::optional<QString> count = value();
            bool ok = false;
            const int children = count ? count->toInt(&ok) : 0;
            if (!ok || children < 1 || children > kMostChildren)
                return QStringLiteral("%1 needs a number from 1 to %2").arg(name).arg(kMostChildren);
            options.parallel = children;
        } else if (name == QLatin1String("-H") || name == QLatin1String("--hostname")) {
            const std::optional<QString> domain = value();
            if (!domain || domain->isEmpty())
                return QStringLiteral("%1 needs a domain").arg(name);
            options.domain = domain;
        } else if (name == QLatin1String("-t") || name == QLatin1String("--timeout")) {
            const std::optional<QString> seconds = value();
            bool ok = false;
            const int limit = seconds ? seconds->toInt(&ok) : 0;
            if (!ok || limit < 1 || limit > kLongestTimeout)
                return QStringLiteral("%1 needs a whole number of seconds from 1 to %2").arg(name).arg(kLongestTimeout);
            options.timeout = limit;
        } else if (name == QLatin1String("--store")) {
            const std::optional<QString> file = value();
            if (!file || file->isEmpty())
                return QStringLiteral("--store needs a file");
            options.store = *file;
        } else if (name == QLatin1String("--accept-host-key")) {
            const std::optional<QString> domain = value();
            if (!domain || domain->isEmpty())
                return QStringLiteral("--accept-host-key needs a domain");
            options.acceptHostKey = domain;
        } else if (name == QLatin1String("--settings")) {
            const std::optional<QString> file = value();
            if (!file || file->isEmpty())
                return QStringLiteral("--settings needs a file");
            options.settings = *file;
        } else if (name == QLatin1String("--format")) {
            const std::optional<QString> format = value();
            if (format == QLatin1String("nagios"))
                options.format = Format::Nagios;
            else if (format == QLatin1String("prometheus"))
                options.format = Format::Prometheus;
            else
                return QStringLiteral("--format needs nagios or prometheus");
        } else if (name == QLatin1String("--output")) {
            const std::optional<QString> file = value();
            if (!file || file->isEmpty())
                return QStringLiteral("--output needs a file");
            options.output = *file;
        } else {
            return QStringLiteral("unknown option or argument \"%1\"").arg(args[i]);
        }
    }
    if (options.help || options.version)
        return std::nullopt;
    if (options.acceptHostKey)
        return options.all || options.domain || options.report
            ? std::optional<QString>(QStringLiteral("--accept-host-key goes with --store and --settings only"))
            : std::nullopt;
    if (options.all == options.domain.has_value())
        return options.all ? QStringLiteral("-H and --all exclude each other")
                           : QStringLiteral("give -H DOMAIN or --all");
    if (options.report && options.all)
        return QStringLiteral("--report goes with -H only");
    return std::nullopt;
}

void print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The one line that reports a check that could not be made; the cause may hold any character.
QString unknownLine(const QString& cause)
{
    return QStringLiteral("QUORRIN UNKNOWN - %1\n").arg(quorrin::check::pluginText(cause));
}

// The child checks of --all -j N that run now; a signal ends them before the program ends.
QList<QProcess*>& runningChildren()
{
    static QList<QProcess*> children;
    return children;
}

// Set once a signal came: no further child check starts.
bool stopping = false;

// SIGTERM, SIGINT or SIGHUP: the check is not made. The child checks are ended and waited for
// (each removes what it made as this program does), the clients are ended, the captures, their
// folders and the password channels removed; one line says so, and the state is UNKNOWN.
[[noreturn]] void endOnSignal()
{
    stopping = true;
    const QList<QProcess*> children = runningChildren();
    for (QProcess* child : children)
        child->terminate();
    for (QProcess* child : children) {
        if (!child->waitForFinished(kChildGraceSeconds * 1000)) {
            child->kill();
            child->waitForFinished(-1);
        }
    }
    quorrin::remote::endAllClients();
    print(unknownLine(QStringLiteral("the check was stopped by a signal before it ended")));
    std::_Exit(quorrin::check::exitStatus(PluginState::Unknown));
}

// What the check found: every server's report, or the cause that kept it from checking any.
struct Outcome {
    QList<ServerReport> reports;
    std::optional<QString> failure;  // the store or the settings could not be read (--all)
};

// Why the store could not be read; for a missing store also where it was looked for and how to
// name or make one.
QString storeFailure(const quorrin::store::StoreError& error, const QString& storeFile)
{
    if (error.number() == quorrin::store::StoreErrorNumber::FileNotFound)
        return quorrin::app::missingStoreText(storeFile);
    return error.message();
}

// Checks the records in child processes of this program, up to options.parallel at once, each
// running one probe ("-H DOMAIN --report"); the reports keep the records' order.
QList<ServerReport> checkInChildren(const QList<quorrin::store::ServerRecord>& records, const Options& options)
{
    QList<ServerReport> reports(records.size());
    QEventLoop allDone;
    qsizetype next = 0;
    int running = 0;
    std::function<void()> startMore = [&]() {
        while (!stopping && running < options.parallel && next < records.size()) {
            const qsizetype index = next++;
            const QString domain = records[index].domain;
            auto* child = new QProcess(&allDone);
            runningChildren().append(child);
            child->setProgram(QCoreApplication::applicationFilePath());
            QStringList arguments{QStringLiteral("--report"), QStringLiteral("--store"), options.store,
                                  QStringLiteral("-t"), QString::number(options.timeout)};
            if (!options.settings.isEmpty())
                arguments << QStringLiteral("--settings") << options.settings;
            child->setArguments(arguments << QStringLiteral("-H") << domain);
            child->setStandardInputFile(QProcess::nullDevice());
            child->setStandardErrorFile(QProcess::nullDevice());
            child->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
            auto* bound = new QTimer(child);
            bound->setSingleShot(true);
            QObject::connect(bound, &QTimer::timeout, child, [child]() { child->kill(); });
            auto ended = std::make_shared<bool>(false);
            const auto finish = [&, child, index, domain, ended](bool started) {
                if (*ended)
                    return;
                *ended = true;
                runningChildren().removeOne(child);
                const std::optional<ServerReport> report = started && child->exitStatus() == QProcess::NormalExit
                    ? quorrin::check::reportFromJson(child->readAllStandardOutput())
                    : std::nullopt;
                reports[index] = report && report->domain == domain
                    ? *report
                    : quorrin::check::unknownServer(
                        domain, QStringLiteral("%1: the check of this server ended without a report").arg(domain));
                child->deleteLater();
                --running;
                startMore();
                if (running == 0 && next >= records.size())
                    allDone.quit();
            };
            QObject::connect(child, &QProcess::finished, child, [finish]() { finish(true); });
            QObject::connect(child, &QProcess::errorOccurred, child, [finish](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    finish(false);
            });
            ++running;
            bound->start((options.timeout + kChildGraceSeconds) * 1000);
            child->start();
        }
    };
    startMore();
    if (running > 0)
        allDone.exec();
    return reports;
}

Outcome runChecks(const Options& options)
{
    Outcome outcome;
    // With -H the text names the domain.
    const auto fail = [&](const QString& cause) {
        if (options.domain)
            outcome.reports = {
                quorrin::check::unknownServer(*options.domain, QStringLiteral("%1: %2").arg(*options.domain, cause))};
        else
            outcome.failure = cause;
        return outcome;
    };

    QList<quorrin::store::ServerRecord> records;
    try {
        quorrin::store::ServerCursor cursor(options.store);
        cursor.openReadOnly();
        if (options.domain) {
            if (!cursor.FindFirst(*options.domain)) {
                outcome.reports = {
                    quorrin::check::unknownServer(*options.domain,
                                                  QStringLiteral("%1 is not in the server store %2")
                                                      .arg(*options.domain, QDir::toNativeSeparators(options.store)))};
                return outcome;
            }
            records << cursor.record();
        } else if (!cursor.AtEOF()) {
            for (cursor.MoveFirst(); !cursor.AtEOF(); cursor.MoveNext())
                records << cursor.record();
        }
    } catch (const quorrin::store::StoreError& error) {
        return fail(storeFailure(error, options.store));
    }

    quorrin::app::Settings settings;
    try {
        settings = quorrin::app::loadExistingSettings();
    } catch (const quorrin::app::SettingsError& error) {
        return fail(error.message());
    }

    if (options.all && options.parallel > 1) {
        outcome.reports = checkInChildren(records, options);
        return outcome;
    }
    for (const quorrin::store::ServerRecord& record : records)
        outcome.reports << quorrin::check::checkServer(record, settings.cipher, settings.programs, options.timeout);
    return outcome;
}

QString render(const Options& options, const Outcome& outcome)
{
    if (options.report)
        return QString::fromUtf8(quorrin::check::reportToJson(outcome.reports.value(0)));
    if (options.format == Format::Prometheus)
        return quorrin::check::prometheusExposition(outcome.reports, !outcome.failure,
                                                    outcome.failure.value_or(QString()),
                                                    std::floor(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0));
    if (outcome.failure)
        return unknownLine(*outcome.failure);
    if (options.all)
        return quorrin::check::pluginSummary(outcome.reports, QDir::toNativeSeparators(options.store));
    return quorrin::check::pluginLine(outcome.reports.value(0)) + u'\n';
}

// The host-key step: the stored server's record and the settings, then the login on this
// terminal. Its messages go to standard error; the status is the step's own.
int acceptHostKey(const Options& options)
{
    const QString& domain = *options.acceptHostKey;
    const auto fail = [](const QString& cause) {
        std::fprintf(stderr, "quorrin-check: %s\n", cause.toLocal8Bit().constData());
        return quorrin::check::kHostKeyNotTried;
    };
    if (!quorrin::check::onTerminal())
        return fail(QStringLiteral("--accept-host-key asks on a terminal and none is here (standard input and "
                                   "standard error): run it in one as the user the checks run as, for example "
                                   "runuser -u nagios -- quorrin-check --accept-host-key %1 --store FILE")
                        .arg(domain));
    quorrin::store::ServerRecord record;
    try {
        quorrin::store::ServerCursor cursor(options.store);
        cursor.openReadOnly();
        if (!cursor.FindFirst(domain))
            return fail(QStringLiteral("%1 is not in the server store %2")
                            .arg(domain, QDir::toNativeSeparators(options.store)));
        record = cursor.record();
    } catch (const quorrin::store::StoreError& error) {
        return fail(storeFailure(error, options.store));
    }
    try {
        const quorrin::app::Settings settings = quorrin::app::loadExistingSettings();
        return quorrin::check::acceptHostKey(record, settings.cipher, settings.programs, [](const QString& line) {
            const QByteArray bytes = (line + u'\n').toUtf8();
            std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
            std::fflush(stderr);
        });
    } catch (const quorrin::app::SettingsError& error) {
        return fail(error.message());
    }
}

// Writes the whole text or nothing; the problem in words when it could not. The path is never
// written through (files::writeWholeFile).
std::optional<QString> writeAtomically(const QString& file, const QString& text)
{
    const std::optional<QString> problem = quorrin::files::writeWholeFile(file, text.toUtf8());
    if (!problem)
        return std::nullopt;
    return QStringLiteral("the output file %1 cannot be written: %2").arg(QDir::toNativeSeparators(file), *problem);
}

}  // namespace

int main(int argc, char** argv)
{
    quorrin::app::settleHome();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorrin-check"));

    Options options;
    if (const std::optional<QString> problem = parseOptions(application.arguments().mid(1), options)) {
        print(unknownLine(*problem) + QString::fromLatin1(kShortUsage));
        return quorrin::check::exitStatus(PluginState::Unknown);
    }
    if (options.help) {
        print(QString::fromLatin1(kShortUsage) + QString::fromLatin1(kHelp));
        return 0;
    }
    if (options.version) {
        print(QStringLiteral("quorrin-check %1\n").arg(QStringLiteral(QUORRIN_VERSION)));
        return 0;
    }
    quorrin::app::endProgramOnSignals([](int) { endOnSignal(); });
    // The capture folders that killed checks of this user left behind go first; a child check
    // leaves that to the program that started it.
    if (!options.report)
        quorrin::remote::CaptureFolder::removeLeftovers();
    // Named whole from here: in messages, and to the checks that run side by side.
    options.store = QFileInfo(options.store).absoluteFilePath();
    if (!options.settings.isEmpty()) {
        options.settings = QFileInfo(options.settings).absoluteFilePath();
        quorrin::app::useSettingsFile(options.settings);
    }
    if (!options.output.isEmpty())
        options.output = QFileInfo(options.output).absoluteFilePath();

    if (options.acceptHostKey)
        return acceptHostKey(options);

    const Outcome outcome = runChecks(options);
    const PluginState state = outcome.failure ? PluginState::Unknown
        : options.all                         ? quorrin::check::worstState(outcome.reports)
                                              : outcome.reports.value(0).state;
    const QString text = render(options, outcome);
    // The exposition holds the reason only as a comment: the one who runs the check by hand or
    // from cron reads it here.
    if (outcome.failure && options.format == Format::Prometheus && !options.report)
        std::fprintf(stderr, "quorrin-check: %s\n", outcome.failure->toLocal8Bit().constData());
    if (options.output.isEmpty()) {
        print(text);
    } else if (const std::optional<QString> problem = writeAtomically(options.output, text)) {
        print(unknownLine(*problem));
        return quorrin::check::exitStatus(PluginState::Unknown);
    }
    return quorrin::check::exitStatus(state);
}
