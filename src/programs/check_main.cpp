// quorrin-check: the monitor's check of stored servers as a monitoring plugin, for Nagios,
// Icinga and Prometheus's textfile collector. It reads the server store and the settings file
// and never changes either; it needs no display.

#include "app/HomeFolder.h"
#include "app/ProgramExit.h"
#include "app/Settings.h"
#include "check/CheckOptions.h"
#include "check/CheckRun.h"
#include "check/HostKeyStep.h"
#include "check/PluginReport.h"
#include "check/ServerCheck.h"
#include "remote/CaptureFolder.h"
#include "remote/ClientProbeStarter.h"
#include "store/ServerCursor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using quorrin::check::PluginState;
using quorrin::check::ServerReport;

using quorrin::check::CheckOptions;
using quorrin::check::OutputFormat;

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

// What the check found: every server's report, or the cause that kept it from checking any.
struct Outcome {
    QList<ServerReport> reports;
    std::optional<QString> failure;  // the store or the settings could not be read (--all)
    bool stopped = false;            // a signal ended the check before it ended
};

// What the check needs before any probe: the records to check and the settings; or, when it
// cannot begin, what it found already.
struct Preparation {
    QList<quorrin::store::ServerRecord> records;
    quorrin::app::Settings settings;
    std::optional<Outcome> found;
};

Preparation prepare(const CheckOptions& options)
{
    Preparation preparation;
    // With -H the text names the domain.
    const auto fail = [&](const QString& cause) {
        Outcome outcome;
        if (options.domain)
            outcome.reports = {
                quorrin::check::unknownServer(*options.domain, QStringLiteral("%1: %2").arg(*options.domain, cause))};
        else
            outcome.failure = cause;
        preparation.found = outcome;
        return preparation;
    };

    try {
        quorrin::store::ServerCursor cursor(options.store);
        cursor.openReadOnly();
        if (options.domain) {
            if (!cursor.FindFirst(*options.domain)) {
                Outcome outcome;
                outcome.reports = {
                    quorrin::check::unknownServer(*options.domain,
                                                  QStringLiteral("%1 is not in the server store %2")
                                                      .arg(*options.domain, QDir::toNativeSeparators(options.store)))};
                preparation.found = outcome;
                return preparation;
            }
            preparation.records << cursor.record();
        } else if (!cursor.AtEOF()) {
            for (cursor.MoveFirst(); !cursor.AtEOF(); cursor.MoveNext())
                preparation.records << cursor.record();
        }
    } catch (const quorrin::store::StoreError& error) {
        return fail(error.message());
    }

    try {
        preparation.settings = quorrin::app::loadExistingSettings();
    } catch (const quorrin::app::SettingsError& error) {
        return fail(error.message());
    }
    return preparation;
}

// SIGTERM, SIGINT or SIGHUP, seen by the event loop: the check is not made. The run is stopped
// (the probes still running are ended: their clients ended, their captures and password
// channels removed; the capture folder removed) and the event loop returns.
struct SignalStop {
    bool stopped = false;
    quorrin::check::CheckRun* run = nullptr;  // the run of the checks while the event loop runs

    void operator()()
    {
        stopped = true;
        if (run)
            run->stop();
        QCoreApplication::exit(0);
    }
};

// Checks the records, up to options.parallel probes at once, in the program's event loop.
Outcome runChecks(const CheckOptions& options, const Preparation& preparation, SignalStop& signalStop)
{
    Outcome outcome;
    quorrin::remote::ClientProbeStarter starter(preparation.settings.programs);
    quorrin::check::CheckRun run(starter);
    QObject::connect(&run, &quorrin::check::CheckRun::finished, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(0); });
    run.start(preparation.records, preparation.settings.cipher, options.timeout, options.all ? options.parallel : 1);
    signalStop.run = &run;
    QCoreApplication::exec();
    signalStop.run = nullptr;
    outcome.stopped = signalStop.stopped;
    if (!outcome.stopped)
        outcome.reports = run.reports();
    return outcome;
}

QString render(const CheckOptions& options, const Outcome& outcome)
{
    if (options.format == OutputFormat::Prometheus)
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
int acceptHostKey(const CheckOptions& options)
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
        return fail(error.message());
    }
    try {
        const quorrin::app::Settings settings = quorrin::app::loadExistingSettings();
        return quorrin::check::acceptHostKey(record, settings.cipher, settings.programs);
    } catch (const quorrin::app::SettingsError& error) {
        return fail(error.message());
    }
}

// What a path is when it is no regular file; empty for a regular file.
QString irregularKind(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a regular file");
}

// Writes the whole text or nothing; the problem in words when it could not. The path is never
// written through: a symbolic link or anything but a regular file there is refused, the text goes
// into a new file made exclusively in the same folder, and that file is renamed over the path.
std::optional<QString> writeAtomically(const QString& file, const QString& text)
{
    const QString shown = QDir::toNativeSeparators(file);
    const auto problem = [&shown](const QString& cause) {
        return QStringLiteral("the output file %1 cannot be written: %2").arg(shown, cause);
    };
    const auto systemError = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    const QByteArray path = QFile::encodeName(file);
    struct stat existing { };
    std::optional<mode_t> keptMode;
    if (::lstat(path.constData(), &existing) == 0) {
        const QString kind = irregularKind(existing.st_mode);
        if (!kind.isEmpty())
            return QStringLiteral("the output file %1 is %2, not a regular file; it is not written through")
                .arg(shown, kind);
        keptMode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return problem(systemError());
    }

    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    const QByteArray name = QFile::encodeName(QFileInfo(file).fileName());
    int fd = -1;
    QByteArray temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/." + name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36)
            + ".tmp";
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return problem(systemError());
    }
    if (fd < 0)
        return problem(systemError());
    const QByteArray bytes = text.toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        written += step;
    }
    bool done = written == bytes.size() && (!keptMode || ::fchmod(fd, *keptMode) == 0) && ::fsync(fd) == 0;
    const QString cause = systemError();
    done = ::close(fd) == 0 && done;
    if (!done || ::rename(temporary.constData(), path.constData()) != 0) {
        const QString renameCause = done ? systemError() : cause;
        ::unlink(temporary.constData());
        return problem(renameCause);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    quorrin::app::settleHome();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorrin-check"));

    const quorrin::check::ParsedCheckOptions parsed = quorrin::check::parseCheckOptions(application.arguments().mid(1));
    if (parsed.problem) {
        print(unknownLine(*parsed.problem) + quorrin::check::checkUsage());
        return quorrin::check::exitStatus(PluginState::Unknown);
    }
    CheckOptions options = parsed.options;
    if (options.help) {
        print(quorrin::check::checkUsage() + quorrin::check::checkHelp());
        return 0;
    }
    if (options.version) {
        print(QStringLiteral("quorrin-check %1\n").arg(QStringLiteral(QUORRIN_VERSION)));
        return 0;
    }
    SignalStop signalStop;
    quorrin::app::endProgramOnSignals([&signalStop](int) { signalStop(); });
    // The capture folders that killed checks of this user left behind go first.
    quorrin::remote::CaptureFolder::removeLeftovers();
    // Named whole from here, in messages.
    options.store = QFileInfo(options.store).absoluteFilePath();
    if (!options.settings.isEmpty()) {
        options.settings = QFileInfo(options.settings).absoluteFilePath();
        quorrin::app::useSettingsFile(options.settings);
    }
    if (!options.output.isEmpty())
        options.output = QFileInfo(options.output).absoluteFilePath();

    if (options.acceptHostKey)
        return acceptHostKey(options);

    const Preparation preparation = prepare(options);
    const Outcome outcome = preparation.found ? *preparation.found : runChecks(options, preparation, signalStop);
    if (outcome.stopped) {
        print(unknownLine(QStringLiteral("the check was stopped by a signal before it ended")));
        return quorrin::check::exitStatus(PluginState::Unknown);
    }
    const PluginState state = outcome.failure ? PluginState::Unknown
        : options.all                         ? quorrin::check::worstState(outcome.reports)
                                              : outcome.reports.value(0).state;
    const QString text = render(options, outcome);
    // The exposition holds the reason only as a comment: the one who runs the check by hand or
    // from cron reads it here.
    if (outcome.failure && options.format == OutputFormat::Prometheus)
        std::fprintf(stderr, "quorrin-check: %s\n", outcome.failure->toLocal8Bit().constData());
    if (options.output.isEmpty()) {
        print(text);
    } else if (const std::optional<QString> problem = writeAtomically(options.output, text)) {
        print(unknownLine(*problem));
        return quorrin::check::exitStatus(PluginState::Unknown);
    }
    return quorrin::check::exitStatus(state);
}
