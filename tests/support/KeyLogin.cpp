#include "support/KeyLogin.h"

#include <QList>
#include <QtGlobal>

namespace quorrin::testsupport {

QString KeyLoginKeys::errorString() const
{
    return m_authorized.isValid() ? m_unknown.errorString() : m_authorized.errorString();
}

const SshKey* KeyLoginKeys::named(const QString& which) const
{
    if (which == QLatin1String("key"))
        return &m_authorized;
    return which == QLatin1String("other") ? &m_unknown : nullptr;
}

SshServerSetup KeyLoginKeys::keyOnlyServer() const
{
    SshServerSetup keyOnly;
    keyOnly.rootLogin = RootLogin::KeyOnly;
    keyOnly.authorizedKey = m_authorized.publicKey();
    return keyOnly;
}

SshServerSetup KeyLoginKeys::userOnlyServer(const QString& loginUser) const
{
    SshServerSetup userOnly;
    userOnly.rootLogin = RootLogin::Refused;
    userOnly.loginUser = loginUser;
    userOnly.authorizedKey = m_authorized.publicKey();
    return userOnly;
}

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
