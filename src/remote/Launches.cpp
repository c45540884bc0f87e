#include "remote/Launches.h"

#include "remote/Invocations.h"
#include "remote/OpenSshInvocations.h"
#include "remote/PasswordChannel.h"
#include "remote/ProcessRunner.h"

#include <functional>
#include <optional>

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
        return LaunchVisible(invocation.program, invocation.arguments, invocation.environment);
    }
    std::unique_ptr<PasswordChannel> channel = PasswordChannel::open(credentials.password, &refused.error);
    if (!channel)
        return refused;
    const Invocation invocation = build(channel->path());
    LaunchResult result = LaunchVisible(invocation.program, invocation.arguments, invocation.environment);
    if (result.started)
        keepUntilRead(std::move(channel));
    return result;
}

// ssh needs our askpass program for a password; a key login does without it.
std::optional<LaunchResult> missingAskpass(const store::LoginCredentials& credentials, const ProgramSettings& programs)
{
    if (programs.sshClient != SshClient::OpenSsh || credentials.byKey() || isRunnableProgram(programs.askpassProgram))
        return std::nullopt;
    LaunchResult refused;
    refused.program = programs.askpassProgram.isEmpty() ? QStringLiteral("quorrin-askpass") : programs.askpassProgram;
    refused.error = QStringLiteral("the password helper is not installed beside the program or in its libexec folder");
    return refused;
}

}  // namespace

LaunchResult launchTerminal(const store::LoginCredentials& credentials, const ProgramSettings& programs)
{
    if (programs.sshClient == SshClient::OpenSsh) {
        if (const std::optional<LaunchResult> refused = missingAskpass(credentials, programs))
            return *refused;
        return launchWithPassword(programs.sshProgram, credentials, [&](const QString& passwordFile) {
            return consoleInvocation(openSshTerminalInvocation(credentials, passwordFile, programs), programs);
        });
    }
    return launchWithPassword(programs.puttyProgram, credentials, [&](const QString& passwordFile) {
        return interactiveTerminalInvocation(credentials, passwordFile, programs);
    });
}

LaunchResult launchVerificationLogin(const store::LoginCredentials& credentials, const ProgramSettings& programs)
{
    if (const std::optional<LaunchResult> refused = missingAskpass(credentials, programs))
        return *refused;
    const QString client = programs.sshClient == SshClient::OpenSsh ? programs.sshProgram : programs.plinkProgram;
    return launchWithPassword(client, credentials, [&](const QString& passwordFile) {
        return consoleInvocation(verificationLoginInvocation(credentials, passwordFile, programs), programs);
    });
}

}  // namespace quorrin::remote
