#include "remote/ProbeOutcome.h"

#include "remote/CaptureCap.h"

namespace quorrin::remote {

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
    // The same words for either client; each program says where its user accepts a key.
    case ProbeOutcome::HostKeyUnknown: return QStringLiteral("host key not accepted yet");
    case ProbeOutcome::HostKeyChanged:
        return QStringLiteral("host key changed: make sure this is the right server before its new key is accepted");
    case ProbeOutcome::AccessDenied:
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
    if (!outcome.detail.isEmpty())
        return outcome.detail;
    if (outcome.exitStatus >= 0)
        return QStringLiteral("no answer (the client ended with status %1 and gave no reason)").arg(outcome.exitStatus);
    return QStringLiteral("no answer (the client ended without giving a reason)");
}

}  // namespace quorrin::remote
