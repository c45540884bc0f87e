// quorrin-check: the monitor's check of stored servers as a monitoring plugin, for Nagios,
// Icinga and Prometheus's textfile collector. It reads the server store and the settings file
// and never changes either; it needs no display.

#include "app/HomeFolder.h"
#include "app/ProgramExit.h"
#include "app/Settings.h"
#include "check/CheckOptions.h"
#include "check/HostKeyStep.h"
#include "check/PluginReport.h"
#include "check/ServerCheck.h"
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

using quorrin::check::CheckOptions;
using quorrin::check::OutputFormat;

// A child whose own time limit failed to end it is ended this much later.
constexpr int kChildGraceSeconds = 30;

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

// Checks the records in child processes of this program, up to options.parallel at once, each
// running one probe ("-H DOMAIN --report"); the reports keep the records' order.
QList<ServerReport> checkInChildren(const QList<quorrin::store::ServerRecord>& records, const CheckOptions& options)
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

Outcome runChecks(const CheckOptions& options)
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
        return fail(error.message());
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

QString render(const CheckOptions& options, const Outcome& outcome)
{
    if (options.report)
        return QString::fromUtf8(quorrin::check::reportToJson(outcome.reports.value(0)));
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
    if (outcome.failure && options.format == OutputFormat::Prometheus && !options.report)
        std::fprintf(stderr, "quorrin-check: %s\n", outcome.failure->toLocal8Bit().constData());
    if (options.output.isEmpty()) {
        print(text);
    } else if (const std::optional<QString> problem = writeAtomically(options.output, text)) {
        print(unknownLine(*problem));
        return quorrin::check::exitStatus(PluginState::Unknown);
    }
    return quorrin::check::exitStatus(state);
}
