#include "monitor/ProbeReason.h"

namespace quorrin::monitor {

QString probeReason(store::CredentialsProblem credentials, bool answered)
{
    if (answered)
        return QStringLiteral("the server answered");
    if (credentials == store::CredentialsProblem::NoUsablePassword)
        return QStringLiteral("the stored password cannot be read; enter it again in Server Maintenance");
    return QString();
}

}  // namespace quorrin::monitor
