#include "support/LaunchWait.h"

#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Launches.h"

#include <QEventLoop>
#include <QTimer>
#include <optional>

namespace quorrin::testsupport {

remote::LaunchResult launchAndWait(Launch launch, const remote::ProgramSettings& programs, remote::Session& session,
                                   const store::LoginCredentials& credentials)
{
    const std::unique_ptr<remote::Client> client = remote::makeClient(programs);
    std::optional<remote::LaunchResult> told;
    QEventLoop wait;
    {
        QObject context;
        const remote::LaunchDone done = [&](const remote::LaunchResult& result) {
            told = result;
            wait.quit();
        };
        if (launch == Launch::Terminal)
            remote::launchTerminal(*client, session, credentials, &context, done);
        else
            remote::launchVerificationLogin(*client, session, credentials, &context, done);
        QTimer::singleShot(20000, &wait, &QEventLoop::quit);
        if (!told)
            wait.exec();
    }
    if (told)
        return *told;
    remote::LaunchResult none;
    none.error = QStringLiteral("not told");
    return none;
}

}  // namespace quorrin::testsupport
