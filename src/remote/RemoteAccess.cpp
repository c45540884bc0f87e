/*
 * Runs the hidden probes and starts the visible logins. In both, a password is put into a channel
 * before the client starts, and the invocation is built with the channel's path. runProbe()
 * returns only when its client has ended, whereas the visible launches return at once and hand
 * their channel on to be kept until it is read.
 */
#include "remote/RemoteAccess.h"

#include "remote/CaptureFile.h"
#include "remote/CaptureFolder.h"
#include "remote/Invocations.h"
#include "remote/PasswordChannel.h"
#include "remote/ProbeLogin.h"
#include "remote/ProcessRunner.h"

#include <functional>

namespace quorrin::remote {

ProbeOutcome runProbe(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                      int timeLimitSeconds)
{
    const QString capture = captureFile(probe);
    ProbeLogin login(probe, credentials, programs, capture);
    if (login.refused())
        return login.refusedOutcome();
    const Invocation& invocation = login.invocation();
    // This has to come before RunCommand, which returns only after the client has ended; its
    // nested event loop drives the timer that closes the channel meanwhile.
    login.closeOnceRead();
    const CommandEnd end = RunCommand(invocation.program, invocation.arguments, capture, timeLimitSeconds);
    return classifyProbeEnd(invocation.program, end, timeLimitSeconds);
}

namespace {

// Starts a visible client whose password travels through a channel kept until the client has
// read it.
LaunchResult launchWithPassword(const QString& client, const store::LoginCredentials& credentials,
                                const std::function<Invocation(const QString& passwordFile)>& build)
{
    LaunchResult refused;
    refused.program = client;
    // Checked before the channel is opened, so a missing client leaves no password waiting. For
    // the verification login the program started is the console terminal, and a missing plink
    // would otherwise show up only inside it.
    if (!isRunnableProgram(client)) {
        refused.error = QStringLiteral("the program was not found or cannot be run");
        return refused;
    }
    std::unique_ptr<PasswordChannel> channel = PasswordChannel::open(credentials.password, &refused.error);
    if (!channel)
        return refused;
    const Invocation invocation = build(channel->path());
    LaunchResult result = LaunchVisible(invocation.program, invocation.arguments);
    // When nothing was started, the channel is not handed over and is destroyed on return.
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

void endAllClients()
{
    // The clients go first, as they are what reads the channels and writes the captures.
    endHiddenClients();
    PasswordChannel::closeAll();
    removeCreatedCaptures();
    CaptureFolder::removeAll();
}

}  // namespace quorrin::remote
