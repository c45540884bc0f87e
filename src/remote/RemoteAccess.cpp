#include "remote/RemoteAccess.h"

#include "remote/CaptureFile.h"
#include "remote/CaptureFolder.h"
#include "remote/Invocations.h"
#include "remote/PasswordChannel.h"
#include "remote/ProcessRunner.h"

#include <QTimer>

#include <functional>

namespace quorrin::remote {

ProbeOutcome runProbe(Probe probe, const store::LoginCredentials& credentials, const ProgramSettings& programs,
                      int timeLimitSeconds)
{
    const QString capture = captureFile(probe);
    QString refusal;
    const std::unique_ptr<PasswordChannel> channel = PasswordChannel::open(credentials.password, &refusal);
    if (!channel) {
        // No login is possible: the probe ends as one that got no answer.
        ProbeOutcome outcome;
        outcome.captureError = createEmptyCapture(capture);
        outcome.detail = refusal;
        return outcome;
    }
    const Invocation invocation = probe == Probe::Status ? statusProbeInvocation(credentials, channel->path(), programs)
                                                         : raidProbeInvocation(credentials, channel->path(), programs);
    // The channel goes as soon as the client has read the password, not only when it ends.
    QTimer sweep;
    sweep.setInterval(100);
    QObject::connect(&sweep, &QTimer::timeout, &sweep, [&channel, &sweep]() {
        if (channel->drained()) {
            channel->close();
            sweep.stop();
        }
    });
    sweep.start();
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
    if (!isRunnableProgram(client)) {
        refused.error = QStringLiteral("the program was not found or cannot be run");
        return refused;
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

void endAllClients()
{
    endHiddenClients();
    PasswordChannel::closeAll();
    removeCreatedCaptures();
    CaptureFolder::removeAll();
}

}  // namespace quorrin::remote
