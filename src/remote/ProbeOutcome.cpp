/*
 * Turns the raw end of a hidden client into one ProbeOutcome kind, and that kind into a sentence
 * for the user. classifyProbeEnd asks its questions in a fixed order: was the capture made, did
 * the client start, was it ended from outside, did it write output. Only when none of these
 * settles the matter does it search the client's error text, with one set of phrases for ssh and
 * another for plink. reasonText works later from the stored outcome alone, so what detail holds
 * has to fit the kind.
 */
#include "remote/ProbeOutcome.h"

#include "remote/CaptureCap.h"
#include "remote/Invocations.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorrin::remote {

namespace {

// The client's last line that says something, without the client's own name in front.
QString lastLine(const QString& errorText)
{
    // Searched from the end, because a client that gives up prints its reason last; blank lines
    // after it are passed over.
    const QStringList lines = errorText.split(QLatin1Char('\n'));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        QString text = line->trimmed();
        if (text.isEmpty())
            continue;
        // PuTTY's "FATAL ERROR: " and ssh's "ssh: " in front say nothing.
        for (const QString& prefix : {QStringLiteral("FATAL ERROR:"), QStringLiteral("ssh:")}) {
            // Each prefix is taken off at most once, in list order: "FATAL ERROR: Network error:
            // Connection refused" becomes "Network error: Connection refused". The "Network
            // error:" part stays here and is removed by reasonText where it gets in the way.
            if (text.startsWith(prefix))
                text = text.mid(prefix.size()).trimmed();
        }
        constexpr qsizetype kLongest = 200;
        // A longer line keeps its first 199 characters and gains an ellipsis, so the result is
        // exactly 200 long.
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

// A key login that ended before a session, from plink's log (-v): it offered a key and the server
// refused it, or it had none to offer (no agent, an empty one, no key file): no key was accepted;
// it held keys but offered none, because the server offered no key login, only a password (or
// keyboard-interactive) prompt that batch mode cannot answer: the server wants a password.
ProbeOutcome::Kind keyLoginRefusal(const QString& errorText)
{
    // Must come before the look at held keys: a log can show both an offered key and the later
    // password prompt, and would then be told as PasswordWanted although a key was refused.
    if (holdsAny(errorText, {"Server refused our key", "Trying Pageant key", "Offered public key"}))
        return ProbeOutcome::AccessDenied;
    // The count has to begin with 1 to 9, so "Pageant has 3 SSH-2 keys" matches and "Pageant has 0
    // SSH-2 keys" does not: an empty agent holds no key.
    static const QRegularExpression agentKeys(QStringLiteral("Pageant has ([1-9][0-9]*) SSH-2 keys"));
    const bool heldKeys = agentKeys.match(errorText).hasMatch()
        || errorText.contains(QLatin1String("Reading key file"));
    // Both signs are needed. The prompt alone also appears when there was no key to offer, and
    // that stays AccessDenied.
    if (heldKeys && errorText.contains(QLatin1String("Cannot answer interactive prompts in batch mode")))
        return ProbeOutcome::PasswordWanted;
    return ProbeOutcome::AccessDenied;
}

// What ssh's own error output says. A refused login ends with "Permission denied (<methods>)."
// naming what the server would still take: a key server that is refused although the server takes
// keys had no key accepted; one that the server would let in by password alone needs a password.
ProbeOutcome::Kind openSshRefusal(const QString& errorText, bool byKey)
{
    // Tested before the unknown key, because ssh ends its changed key warning with "Host key
    // verification failed" too; in the other order a changed key would be told as an unknown one.
    if (holdsAny(errorText, {"REMOTE HOST IDENTIFICATION HAS CHANGED", "has changed and you have requested strict"}))
        return ProbeOutcome::HostKeyChanged;
    if (holdsAny(errorText, {"host key is known for", "Host key verification failed"}))
        return ProbeOutcome::HostKeyUnknown;
    // Captures the method list between the brackets. For a key login "(password)" gives
    // PasswordWanted, while "(publickey,password)" gives AccessDenied since keys were welcome.
    // "Permission denied, please try again." has no brackets and does not match.
    static const QRegularExpression denied(QStringLiteral("Permission denied \\(([^)]*)\\)"));
    if (const QRegularExpressionMatch match = denied.match(errorText); match.hasMatch()) {
        if (byKey && !match.captured(1).split(QLatin1Char(',')).contains(QLatin1String("publickey")))
            return ProbeOutcome::PasswordWanted;
        return ProbeOutcome::AccessDenied;
    }
    if (holdsAny(errorText, {"Connection refused"}))
        return ProbeOutcome::Refused;
    // A host name that cannot be resolved counts as unreachable as well; the detail still carries
    // ssh's own line, so the user sees which of these it was.
    if (holdsAny(errorText,
                 {"Connection timed out", "No route to host", "Network is unreachable", "Host is unreachable",
                  "Could not resolve hostname"}))
        return ProbeOutcome::Unreachable;
    return ProbeOutcome::Other;
}

}  // namespace

ProbeOutcome classifyProbeEnd(const QString& program, const CommandEnd& end, int timeLimitSeconds, bool byKey,
                              SshClient client)
{
    ProbeOutcome outcome;
    outcome.exitStatus = end.exitStatus;
    outcome.byKey = byKey;
    outcome.openSsh = client == SshClient::OpenSsh;
    // Comes before the test of started: without a capture nothing was started either, and the
    // fault would be blamed on the client program.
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
    // An end from outside is settled before output is looked at, otherwise a partial answer cut
    // off by the time limit would pass as Answered.
    switch (end.endedBy) {
    case CommandEnd::EndedBy::Skip: outcome.kind = ProbeOutcome::Skipped; return outcome;
    case CommandEnd::EndedBy::TimeLimit:
        outcome.kind = ProbeOutcome::TimedOut;
        // The limit travels as text: 60 becomes "60", which reasonText sets into "ended by the
        // time limit of 60 s".
        outcome.detail = QString::number(timeLimitSeconds);
        return outcome;
    case CommandEnd::EndedBy::AnswerTooLong: outcome.kind = ProbeOutcome::AnswerTooLong; return outcome;
    case CommandEnd::EndedBy::Itself: break;
    }
    // The exit status is not asked here: a client that wrote output and then exited with status 1
    // still counts as Answered.
    if (end.wroteOutput) {
        outcome.kind = ProbeOutcome::Answered;
        return outcome;
    }

    QString errorText = QString::fromUtf8(end.errorOutput);
    // Makes a bare carriage return end a line too, so lastLine does not run two messages together.
    // A "\r\n" leaves an empty line, which lastLine skips.
    errorText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    outcome.detail = lastLine(errorText);
    // The detail is already set at this point, so both clients carry their last line whatever kind
    // is chosen below.
    if (outcome.openSsh) {
        outcome.kind = openSshRefusal(errorText, byKey);
        return outcome;
    }
    // The host key questions come first: the client prints them before anything else can fail.
    if (holdsAny(errorText, {"POTENTIAL SECURITY BREACH", "host key does not match"}))
        outcome.kind = ProbeOutcome::HostKeyChanged;
    else if (holdsAny(errorText, {"host key is not cached", "key is not cached"}))
        outcome.kind = ProbeOutcome::HostKeyUnknown;
    else if (byKey
             && holdsAny(errorText,
                         {"Cannot answer interactive prompts in batch mode", "Access denied",
                          "No supported authentication methods"}))
        outcome.kind = keyLoginRefusal(errorText);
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
        // "Network error: Connection timed out" loses its prefix and its first capital and reads
        // "server unreachable (connection timed out)". With nothing left after the prefix, the
        // general wording is used.
        QString why = outcome.detail;
        const QString network = QStringLiteral("Network error:");
        if (why.startsWith(network))
            why = why.mid(network.size()).trimmed();
        if (why.isEmpty())
            return QStringLiteral("server unreachable (no route, or connecting timed out)");
        return QStringLiteral("server unreachable (%1)").arg(why.left(1).toLower() + why.mid(1));
    }
    case ProbeOutcome::HostKeyUnknown:
        if (outcome.openSsh)
            return QStringLiteral("host key not accepted yet (connect once with ssh and accept it)");
        return QStringLiteral("host key not accepted yet: open the server's terminal once and accept its key");
    case ProbeOutcome::HostKeyChanged:
        if (outcome.openSsh)
            return QStringLiteral("host key changed");
        return QStringLiteral("host key differs from the one accepted before: make sure this is the right server, "
                              "then accept its new key in the server's terminal");
    case ProbeOutcome::AccessDenied:
        // With a key login no password was sent, so asking about a wrong one would mislead; the
        // hint points to the agent instead.
        if (outcome.byKey)
            return QStringLiteral(
                "access denied: no key was accepted (is the SSH agent running, and does it hold the key?)");
        return QStringLiteral("access denied (wrong password?)");
    case ProbeOutcome::PasswordWanted: return QStringLiteral("the server asks for a password, and none is stored");
    case ProbeOutcome::NotStarted:
        return QStringLiteral("the program \"%1\" could not be started (not found, or not executable)")
            .arg(outcome.detail);
    case ProbeOutcome::Skipped: return QStringLiteral("ended by Skip");
    case ProbeOutcome::TimedOut: return QStringLiteral("ended by the time limit of %1 s").arg(outcome.detail);
    case ProbeOutcome::AnswerTooLong: return QString::fromLatin1(kAnswerTooLongReason);
    case ProbeOutcome::Other: break;
    }
    // Only Other gets here. The client's own words, or what kept the probe from running, come
    // before the exit status.
    if (!outcome.detail.isEmpty())
        return outcome.detail;
    // Status 0 is named as well; only -1, no exit of its own, leads to the last wording.
    if (outcome.exitStatus >= 0)
        return QStringLiteral("no answer (the client ended with status %1 and gave no reason)").arg(outcome.exitStatus);
    return QStringLiteral("no answer (the client ended without giving a reason)");
}

}  // namespace quorrin::remote
