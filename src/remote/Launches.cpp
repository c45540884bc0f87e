#include "remote/Launches.h"

#include "remote/Client.h"
#include "remote/Invocations.h"
#include "remote/PasswordChannel.h"
#include "remote/ProcessRunner.h"

#include <functional>

namespace quorrin::remote {

namespace {

// Starts a visible client whose password travels through a channel kept until the client has
// read it; a client that logs in by key gets no channel.
LaunchResult launchWithPassword(const Client& client, Session& session, const store::LoginCredentials& credentials,
                                const QString& program,
                                const std::function<Invocation(const ServerLogin&, const QString&)>& build)
{
    LaunchResult refused;
    refused.program = program;
    if (const std::optional<ProbeOutcome> missing = client.missingPasswordHelper(credentials)) {
        refused.program = missing->detail;
        refused.error = missing->startCause;
        return refused;
    }
    if (!isRunnableProgram(program)) {
        refused.error = QStringLiteral("the program was not found or cannot be run");
        return refused;
    }
    const ServerLogin login = loginNow(client, credentials, session);
    if (credentials.byKey()) {
        // A key login: no password, so no channel.
        const Invocation invocation = build(login, QString());
        return LaunchVisible(invocation.program, invocation.arguments, invocation.environment);
    }
    std::unique_ptr<PasswordChannel> channel = PasswordChannel::open(credentials.password, &refused.error);
    if (!channel)
        return refused;
    const Invocation invocation = build(login, channel->path());
    LaunchResult result = LaunchVisible(invocation.program, invocation.arguments, invocation.environment);
    if (result.started)
        keepUntilRead(std::move(channel));
    return result;
}

}  // namespace

LaunchResult launchTerminal(const Client& client, Session& session, const store::LoginCredentials& credentials)
{
    return launchWithPassword(client, session, credentials, client.terminalProgram(),
                              [&](const ServerLogin& login, const QString& passwordFile) {
                                  return client.terminalInvocation(credentials, login, passwordFile);
                              });
}

LaunchResult launchVerificationLogin(const Client& client, Session& session, const store::LoginCredentials& credentials)
{
    return launchWithPassword(client, session, credentials, client.probeProgram(),
                              [&](const ServerLogin& login, const QString& passwordFile) {
                                  return consoleInvocation(
                                      client.verificationInvocation(credentials, login, passwordFile),
                                      client.programs().consoleTerminal);
                              });
}

}  // namespace quorrin::remote
