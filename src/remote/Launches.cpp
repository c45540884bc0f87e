#include "remote/Launches.h"

#include "remote/Invocations.h"
#include "remote/PasswordChannel.h"
#include "remote/ProcessRunner.h"

#include <functional>

namespace quorrin::remote {

namespace {

// Starts a visible client whose password travels through a channel kept until the client has
// read it; a client that logs in by key gets no channel.
LaunchResult launchWithPassword(const QString& client, const store::LoginCredentials& credentials,
                                const std::function<Invocation(const QString& passwordFile)>& build)
{
    LaunchResult refused;
    refused.program = client;
    if (!isRunnableProgram(client)) {
        refused.error = QStringLiteral("the program was not found or cannot be run");
        return refused;
    }
    if (credentials.byKey()) {
        // A key login: no password, so no channel.
        const Invocation invocation = build(QString());
        return LaunchVisible(invocation.program, invocation.arguments);
    }
    std::unique_ptr<PasswordChannel> channel = PasswordChannel::open(credentials.password, &refused.error);
    if (!channel)
        return refused;
    const Invocation invocation = build(channel->path());
    LaunchResult result = LaunchVisible(invocation.program, invocation.arguments);
    if (result.started)
        keepUntilRead(std::move(channel));
    return result;
}

}  // namespace

LaunchResult launchTerminal(const store::LoginCredentials& credentials, const ProgramSettings& programs)
{
    return launchWithPassword(programs.puttyProgram, credentials, [&](const QString& passwordFile) {
        return interactiveTerminalInvocation(credentials, passwordFile, programs);
    });
}

LaunchResult launchVerificationLogin(const store::LoginCredentials& credentials, const ProgramSettings& programs)
{
    return launchWithPassword(programs.plinkProgram, credentials, [&](const QString& passwordFile) {
        return consoleInvocation(verificationLoginInvocation(credentials, passwordFile, programs), programs);
    });
}

}  // namespace quorrin::remote
