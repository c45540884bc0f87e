#include "support/KeyLogin.h"

#include <QList>
#include <QtGlobal>

namespace quorrin::testsupport {

KeyLogin::KeyLogin(const SshKey* agentKey, const SshKey* fileKey)
    : m_hadSocket(qEnvironmentVariableIsSet("SSH_AUTH_SOCK")), m_oldSocket(qgetenv("SSH_AUTH_SOCK"))
{
    if (agentKey) {
        m_agent = std::make_unique<SshAgent>(QList<const SshKey*>{agentKey});
        if (!m_agent->isRunning())
            m_error = m_agent->errorString();
    } else {
        qunsetenv("SSH_AUTH_SOCK");
    }
    if (fileKey)
        m_keyFile = fileKey->puttyKeyPath();
}

KeyLogin::~KeyLogin()
{
    // The agent puts back what it found, which is the unset variable; the session's comes last.
    m_agent.reset();
    if (m_hadSocket)
        qputenv("SSH_AUTH_SOCK", m_oldSocket);
    else
        qunsetenv("SSH_AUTH_SOCK");
}

}  // namespace quorrin::testsupport
