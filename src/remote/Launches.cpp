/*
 * Starts a client's terminal or its verification login without blocking the caller. A refusal
 * known beforehand is queued at once; otherwise a LoginQuery finds the server's login, and its
 * ready() signal builds the invocation and starts it. The two public functions differ in the
 * program they check and in the Build they pass, and launchWhenLoginKnown carries the path they
 * share. A password goes into a channel just before the start, and the channel is handed on once
 * the program has started.
 */
#include "remote/Launches.h"

#include "remote/Client.h"
#include "remote/Invocations.h"
#include "remote/LoginQuery.h"
#include "remote/PasswordChannel.h"
#include "remote/ProcessRunner.h"

namespace quorrin::remote {

namespace {

using Build = std::function<Invocation(const ServerLogin&, const QString&)>;

// Starts a visible client whose password travels through a channel kept until the client has
// read it; a client that logs in by key gets no channel.
LaunchResult startWithPassword(const store::LoginCredentials& credentials, const ServerLogin& login,
                               const QString& program, const Build& build)
{
    LaunchResult refused;
    refused.program = program;
    if (credentials.byKey()) {
        // A key login: no password, so no channel.
        const Invocation invocation = build(login, QString());
        return LaunchVisible(invocation.program, invocation.arguments, invocation.environment);
    }
    // The reason for a failure goes into refused.error, so a channel that cannot be opened is
    // returned as a failed start with the program already named.
    std::unique_ptr<PasswordChannel> channel = PasswordChannel::open(credentials.password, &refused.error);
    if (!channel)
        return refused;
    const Invocation invocation = build(login, channel->path());
    LaunchResult result = LaunchVisible(invocation.program, invocation.arguments, invocation.environment);
    // The hand-over keeps the channel alive after this function returns. After a failed start the
    // unique_ptr destroys it here instead.
    if (result.started)
        keepUntilRead(std::move(channel));
    return result;
}

void tellSoon(QObject* context, LaunchDone done, LaunchResult result)
{
    // Queued, so done() runs after the launching function has returned; Qt drops the call if the
    // context is destroyed first.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result = std::move(result)]() { done(result); }, Qt::QueuedConnection);
}

// What cannot start is told without asking for the login; else the login is asked, and the
// client starts once it is known.
void launchWhenLoginKnown(const Client& client, Session& session, const store::LoginCredentials& credentials,
                          QObject* context, const QString& program, Build build, LaunchDone done)
{
    LaunchResult refused;
    refused.program = program;
    // Tested before the program itself: with both missing, the password helper is the one
    // reported.
    if (const std::optional<ProbeOutcome> missing = client.missingPasswordHelper(credentials)) {
        refused.program = missing->detail;
        refused.error = missing->startCause;
        tellSoon(context, std::move(done), refused);
        return;
    }
    if (!isRunnableProgram(program)) {
        refused.error = QStringLiteral("the program was not found or cannot be run");
        tellSoon(context, std::move(done), refused);
        return;
    }
    auto* query = new LoginQuery(client, session, context);
    // The context is both the query's parent and the receiver here, so destroying it ends the
    // query and drops done(). The query is still emitting ready() when this runs, hence
    // deleteLater() and no direct delete.
    QObject::connect(query, &LoginQuery::ready, context,
                     [query, credentials, program, build = std::move(build), done = std::move(done)]() {
                         const LaunchResult result = startWithPassword(credentials, query->login(), program, build);
                         query->deleteLater();
                         done(result);
                     });
    query->start(credentials);
}

}  // namespace

void launchTerminal(const Client& client, Session& session, const store::LoginCredentials& credentials,
                    QObject* context, LaunchDone done)
{
    // The lambda runs after this function has returned, so it copies the credentials; the client
    // is held by reference and must still exist then.
    launchWhenLoginKnown(
        client, session, credentials, context, client.terminalProgram(),
        [&client, credentials](const ServerLogin& login, const QString& passwordFile) {
            return client.terminalInvocation(credentials, login, passwordFile);
        },
        std::move(done));
}

void launchVerificationLogin(const Client& client, Session& session, const store::LoginCredentials& credentials,
                             QObject* context, LaunchDone done)
{
    // The program checked beforehand is the client's probe program, not the console terminal that
    // wraps it.
    launchWhenLoginKnown(
        client, session, credentials, context, client.probeProgram(),
        [&client, credentials](const ServerLogin& login, const QString& passwordFile) {
            return consoleInvocation(client.verificationInvocation(credentials, login, passwordFile),
                                     client.programs().consoleTerminal);
        },
        std::move(done));
}

}  // namespace quorrin::remote
