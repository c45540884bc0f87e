#include "remote/ProbeOutcome.h"

#include "remote/CaptureCap.h"
#include "remote/Invocations.h"

#include <QStringList>

namespace quorrin::remote {

namespace {

// The client's last line that says something, without PuTTY's "FATAL ERROR: " in front.
QString lastLine(const QString& errorText)
{
    const QStringList lines = errorText.split(QLatin1Char('\n'));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        QString text = line->trimmed();
        if (text.isEmpty())
            continue;
        const QString fatal = QStringLiteral("FATAL ERROR:");
        if (text.startsWith(fatal))
            text = text.mid(fatal.size()).trimmed();
        constexpr qsizetype kLongest = 200;
        if (text.size() > kLongest)
            text = text.left(kLongest - 1) + QChar(0x2026);
        return text;
    }
    return QString();
}

bool holdsAny(const QString& text, std::initializer_list<const char*> phrases)
{
    for (const char* phrase : phrases) {
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace

ProbeOutcome classifyProbeEnd(const QString& program, const CommandEnd& end, int timeLimitSeconds)
{
    ProbeOutcome outcome;
    outcome.exitStatus = end.exitStatus;
    if (!end.captureCreated) {
        outcome.kind = ProbeOutcome::Other;
        outcome.captureError = end.captureError;
        outcome.detail = end.captureError ? end.captureError->message()
                                          : QStringLiteral("the capture file cannot be made in its folder");
        return outcome;
    }
    if (!end.started) {
        outcome.kind = ProbeOutcome::NotStarted;
        outcome.detail = program;
        outcome.startCause = startFailureCause(program, end.startError);
        return outcome;
    }
    switch (end.endedBy) {
    case CommandEnd::EndedBy::Skip: outcome.kind = ProbeOutcome::Skipped; return outcome;
    case CommandEnd::EndedBy::TimeLimit:
        outcome.kind = ProbeOutcome::TimedOut;
        outcome.detail = QString::number(timeLimitSeconds);
        return outcome;
    case CommandEnd::EndedBy::AnswerTooLong: outcome.kind = ProbeOutcome::AnswerTooLong; return outcome;
    case CommandEnd::EndedBy::Itself: break;
    }
    if (end.wroteOutput) {
        outcome.kind = ProbeOutcome::Answered;
        return outcome;
    }

    QString errorText = QString::fromUtf8(end.errorOutput);
    errorText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    outcome.detail = lastLine(errorText);
    // The host key questions come first: the client prints them before anything else can fail.
    if (holdsAny(errorText, {"POTENTIAL SECURITY BREACH", "host key does not match"}))
        outcome.kind = ProbeOutcome::HostKeyChanged;
    else if (holdsAny(errorText, {"host key is not cached", "key is not cached"}))
        outcome.kind = ProbeOutcome::HostKeyUnknown;
    else if (holdsAny(errorText, {"Access denied", "password was not accepted"}))
        outcome.kind = ProbeOutcome::AccessDenied;
    else if (holdsAny(errorText, {"Connection refused"}))
        outcome.kind = ProbeOutcome::Refused;
    else if (holdsAny(errorText,
                      {"Connection timed out", "No route to host", "Network is unreachable", "Host is unreachable"}))
        outcome.kind = ProbeOutcome::Unreachable;
    else
        outcome.kind = ProbeOutcome::Other;
    return outcome;
}

QString reasonText(const ProbeOutcome& outcome)
{
    switch (outcome.kind) {
    case ProbeOutcome::Answered: return QStringLiteral("answered");
    case ProbeOutcome::Refused: return QStringLiteral("connection refused (no SSH server listens on that port)");
    case ProbeOutcome::Unreachable: {
        QString why = outcome.detail;
        const QString network = QStringLiteral("Network error:");
        if (why.startsWith(network))
            why = why.mid(network.size()).trimmed();
        if (why.isEmpty())
            return QStringLiteral("server unreachable (no route, or connecting timed out)");
        return QStringLiteral("server unreachable (%1)").arg(why.left(1).toLower() + why.mid(1));
    }
    case ProbeOutcome::HostKeyUnknown:
        return QStringLiteral("host key not accepted yet: open the server's terminal once and accept its key");
    case ProbeOutcome::HostKeyChanged:
        return QStringLiteral("host key differs from the one accepted before: make sure this is the right server, "
                              "then accept its new key in the server's terminal");
    case ProbeOutcome::AccessDenied: return QStringLiteral("access denied (wrong password?)");
    case ProbeOutcome::NotStarted:
        return QStringLiteral("the program \"%1\" could not be started (not found, or not executable)")
            .arg(outcome.detail);
    case ProbeOutcome::Skipped: return QStringLiteral("ended by Skip");
    case ProbeOutcome::TimedOut: return QStringLiteral("ended by the time limit of %1 s").arg(outcome.detail);
    case ProbeOutcome::AnswerTooLong: return QString::fromLatin1(kAnswerTooLongReason);
    case ProbeOutcome::Other: break;
    }
    if (!outcome.detail.isEmpty())
        return outcome.detail;
    if (outcome.exitStatus >= 0)
        return QStringLiteral("no answer (the client ended with status %1 and gave no reason)").arg(outcome.exitStatus);
    return QStringLiteral("no answer (the client ended without giving a reason)");
}

}  // namespace quorrin::remote
