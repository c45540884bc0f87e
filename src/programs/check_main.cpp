// quorrin-check: the monitor's check of stored servers as a monitoring plugin, for Nagios,
// Icinga and Prometheus's textfile collector. It reads the server store and the settings file
// and never changes either; it needs no display.

#include "app/HomeFolder.h"
#include "app/ProgramExit.h"
#include "app/Settings.h"
#include "app/StoreLocation.h"
#include "check/CheckOptions.h"
#include "check/CheckRun.h"
#include "check/HostKeyStep.h"
#include "check/PluginReport.h"
#include "check/ServerCheck.h"
#include "files/WholeFile.h"
#include "remote/CaptureFolder.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/ClientProbeStarter.h"
#include "remote/Session.h"
#include "store/ServerCursor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

using quorrin::check::PluginState;
using quorrin::check::ServerReport;

using quorrin::check::CheckOptions;
using quorrin::check::OutputFormat;

void print(const QString& text)
{
    // Always UTF-8, whatever the locale. The flush matters for endOnSignal, which leaves through
    // _Exit, where buffered output would be lost.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The one line that reports a check that could not be made; the cause may hold any character.
QString unknownLine(const QString& cause)
{
    return QStringLiteral("QUORRIN UNKNOWN - %1\n").arg(quorrin::check::pluginText(cause));
}

// Why the store could not be read; for a missing store also where it was looked for and how to
// name or make one.
QString storeFailure(const quorrin::store::StoreError& error, const QString& storeFile)
{
    if (error.number() == quorrin::store::StoreErrorNumber::FileNotFound)
        return quorrin::app::missingStoreText(storeFile);
    return error.message();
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
        return fail(storeFailure(error, options.store));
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
Outcome runChecks(const CheckOptions& options, const Preparation& preparation, quorrin::remote::Session& session,
                  SignalStop& signalStop)
{
    Outcome outcome;
    const std::unique_ptr<quorrin::remote::Client> client = quorrin::remote::makeClient(preparation.settings.programs);
    quorrin::remote::ClientProbeStarter starter(*client, session);
    quorrin::check::CheckRun run(starter);
    QObject::connect(&run, &quorrin::check::CheckRun::finished, QCoreApplication::instance(),
                     [] { QCoreApplication::exit(0); });
    run.start(preparation.records, preparation.settings.cipher, options.timeout, options.all ? options.parallel : 1,
              preparation.settings.health);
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
int acceptHostKey(const CheckOptions& options, quorrin::remote::Session& session)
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
        const std::unique_ptr<quorrin::remote::Client> client = quorrin::remote::makeClient(settings.programs);
        return quorrin::check::acceptHostKey(record, settings.cipher, *client, session, [](const QString& line) {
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

    // The clients this program starts, and what it learns of the logins, for the whole run; the
    // connections it keeps outlive it, for its next runs.
    quorrin::remote::Session session(quorrin::remote::ConnectionLife::BeyondProgram);
    session.setReport(
        [](const QString& line) { std::fprintf(stderr, "quorrin-check: %s\n", line.toLocal8Bit().constData()); });
    if (options.acceptHostKey)
        return acceptHostKey(options, session);

    const Preparation preparation = prepare(options);
    const Outcome outcome = preparation.found ? *preparation.found
                                              : runChecks(options, preparation, session, signalStop);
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
