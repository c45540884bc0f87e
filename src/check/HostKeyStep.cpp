#include "check/HostKeyStep.h"

#include "files/Account.h"
#include "remote/Client.h"
#include "remote/Invocations.h"
#include "remote/PasswordChannel.h"
#include "remote/ProbeWait.h"

#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace quorrin::check {

namespace {

QString userName()
{
    const QString name = files::accountName();
    return name.isEmpty() ? QString::number(::geteuid()) : name;
}

// A second login in batch mode, in which the client refuses a key it has not cached: whether the
// key was cached (an answer "n" logs in once without caching it).
bool keyIsCached(const store::LoginCredentials& credentials, const remote::Client& sshClient,
                 const remote::ServerLogin& login)
{
    std::unique_ptr<remote::PasswordChannel> channel;
    if (!credentials.byKey()) {
        channel = remote::PasswordChannel::open(credentials.password);
        if (!channel)
            return false;
    }
    const remote::Invocation check = sshClient.hostKeyCheckInvocation(credentials, login,
                                                                      channel ? channel->path() : QString());
    QProcess client;
    client.setStandardInputFile(QProcess::nullDevice());
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setStandardErrorFile(QProcess::nullDevice());
    remote::addEnvironment(client, check.environment);
    client.start(check.program, check.arguments);
    const bool ended = client.waitForStarted(-1) && client.waitForFinished(60000);
    if (!ended)
        client.kill();
    return ended && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
}

}  // namespace

bool onTerminal()
{
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
}

int acceptHostKey(const store::ServerRecord& record, const store::CipherSettings& cipher,
                  const remote::Client& sshClient, remote::Session& session,
                  const std::function<void(const QString&)>& tell)
{
    const store::CredentialsResult result = store::loginCredentials(record, cipher);
    if (!result.credentials) {
        tell(QStringLiteral("%1: %2").arg(record.domain, result.reason));
        return kHostKeyNotTried;
    }
    const store::LoginCredentials& credentials = *result.credentials;
    // A server stored without a password logs in by key; it needs no channel.
    std::unique_ptr<remote::PasswordChannel> channel;
    if (!credentials.byKey()) {
        QString whyNot;
        channel = remote::PasswordChannel::open(credentials.password, &whyNot);
        if (!channel) {
            tell(QStringLiteral("%1: the password cannot be passed to the SSH client: %2").arg(record.domain, whyNot));
            return kHostKeyNotTried;
        }
    }
    // The verification login, but as the view of a terminal: the client may ask its question
    // about the host key (in batch mode it would refuse an unknown key without asking).
    const remote::ServerLogin serverLogin = remote::loginNow(sshClient, credentials, session);
    const remote::Invocation login = sshClient.hostKeyLoginInvocation(credentials, serverLogin,
                                                                      channel ? channel->path() : QString());
    // The port the client reaches: ssh's configuration decides it when the store holds none.
    const QString where = QStringLiteral("%1@%2 port %3")
                              .arg(credentials.user, credentials.host, remote::portNow(sshClient, credentials));
    tell(QStringLiteral("Logging in to %1 (%2) as %3 with %4, to cache its host key for %3; answer the client's "
                        "question about the key below.")
             .arg(where, record.domain, userName(), login.program));

    // The client in the foreground: its question and its answer go through this terminal.
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.setInputChannelMode(QProcess::ForwardedInputChannel);
    remote::addEnvironment(client, login.environment);
    client.start(login.program, login.arguments);
    if (!client.waitForStarted(-1)) {
        tell(QStringLiteral("The SSH client \"%1\" cannot be started: %2.")
                 .arg(login.program, remote::startFailureCause(login.program, client.errorString())));
        return kHostKeyNotTried;
    }
    client.waitForFinished(-1);
    if (channel)
        channel->close();
    if (client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0) {
        if (!keyIsCached(credentials, sshClient, serverLogin)) {
            tell(QStringLiteral("The login to %1 succeeded, but its host key is not cached for %2 (it was "
                                "accepted for this login only): run this again and answer y.")
                     .arg(where, userName()));
            return kHostKeyNotAccepted;
        }
        tell(QStringLiteral("The host key of %1 is cached for %2: the checks of %3 will find it.")
                 .arg(where, userName(), record.domain));
        return kHostKeyAccepted;
    }
    tell(QStringLiteral("The login to %1 did not succeed (the client ended with status %2): the host key is "
                        "cached only if it was accepted above.")
             .arg(where)
             .arg(client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1));
    return kHostKeyNotAccepted;
}

}  // namespace quorrin::check
