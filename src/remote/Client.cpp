/*
 * Gives the defaults for a client without a login query, password helper or kept connection, and
 * turns the way a probe's client ended into one outcome. readEnd() tests the earliest obstacle
 * first: capture file, start, forced end, output. Only a client that ended by itself without
 * output reaches the derived class's readErrorOutput().
 */
#include "remote/Client.h"

#include "internal/ErrorText.h"
#include "remote/HostKeyCheck.h"

namespace quorrin::remote {

std::optional<ProbeOutcome> Client::missingPasswordHelper(const store::LoginCredentials&) const
{
    return std::nullopt;
}

Invocation Client::loginQuery(const store::LoginCredentials&) const
{
    return {};
}

ServerLogin Client::learnLogin(const store::LoginCredentials& credentials, const QByteArray&, bool, Session&) const
{
    // Neither the query's output nor its success counts here; the empty control path means that no
    // connection is kept.
    return {credentials.user + QLatin1Char('@') + credentials.host, QString(), QString()};
}

bool Client::throughLiveConnection(const ServerLogin&) const
{
    return false;
}

void Client::afterTimeLimit(const ServerLogin&, Session&) const
{ }

void Client::forgetServer(const store::LoginCredentials&, Session&) const
{ }

void Client::endKeptConnections(Session&, int) const
{ }

ProbeOutcome Client::readEnd(const CommandEnd& end, int timeLimitSeconds, bool byKey) const
{
    ProbeOutcome outcome;
    outcome.exitStatus = end.exitStatus;
    outcome.byKey = byKey;
    if (!end.captureCreated) {
        outcome.kind = ProbeOutcome::Other;
        outcome.captureError = end.captureError;
        outcome.detail = end.captureError ? end.captureError->message()
                                          : QStringLiteral("the capture file cannot be made in its folder");
        return outcome;
    }
    if (!end.started) {
        const QString program = probeProgram();
        outcome.kind = ProbeOutcome::NotStarted;
        outcome.detail = program;
        outcome.startCause = startFailureCause(program, end.startError);
        outcome.remedy = startRemedy();
        return outcome;
    }
    // Decided before wroteOutput, so half an answer cut off at a limit of 10 seconds is TimedOut
    // with detail "10".
    switch (end.endedBy) {
    case CommandEnd::EndedBy::Skip: outcome.kind = ProbeOutcome::Skipped; return outcome;
    case CommandEnd::EndedBy::TimeLimit:
        outcome.kind = ProbeOutcome::TimedOut;
        outcome.detail = QString::number(timeLimitSeconds);
        return outcome;
    case CommandEnd::EndedBy::AnswerTooLong: outcome.kind = ProbeOutcome::AnswerTooLong; return outcome;
    case CommandEnd::EndedBy::Itself: break;
    }
    // The exit status is not consulted: output followed by exit status 1 is still Answered.
    if (end.wroteOutput) {
        outcome.kind = ProbeOutcome::Answered;
        return outcome;
    }
    QString errorText = QString::fromUtf8(end.errorOutput);
    // A "\r\n" becomes two line feeds, so readErrorOutput() can meet empty lines.
    errorText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Set before readErrorOutput(), which can therefore replace it.
    outcome.detail = lastErrorLine(errorText);
    readErrorOutput(outcome, errorText, byKey);
    return outcome;
}

QString Client::portUsed(const store::LoginCredentials& credentials, const QByteArray&) const
{
    return credentials.port;
}

}  // namespace quorrin::remote
