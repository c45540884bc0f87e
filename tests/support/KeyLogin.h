#pragma once

// The client side of a key login in a test: where the SSH client finds the key that the fixture
// servers authorize. An ssh-agent of the test's own may hold a key, and the KeyFile setting may
// name one; without an agent SSH_AUTH_SOCK is unset while the setup lives, so that no agent of
// the session running the tests lends its keys.

#include "support/SshServers.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace quorrin::testsupport {

// The keys and servers of the key login tests: a key the servers authorize, another that none of
// them knows, and the setups of a server that lets root in by that key only and of one that lets
// only the login user in (by the key too).
class KeyLoginKeys {
public:
    bool isValid() const { return m_authorized.isValid() && m_unknown.isValid(); }
    QString errorString() const;
    // "key": the authorized key, "other": the unknown one, anything else: none.
    const SshKey* named(const QString& which) const;
    SshServerSetup keyOnlyServer() const;
    SshServerSetup userOnlyServer(const QString& loginUser) const;

private:
    SshKey m_authorized;
    SshKey m_unknown;
};

class KeyLogin {
public:
    // agentKey: the key the agent holds, or none for no agent; fileKey: the key KeyFile names
    // (its PuTTY form), or none for an empty KeyFile.
    KeyLogin(const SshKey* agentKey, const SshKey* fileKey);
    ~KeyLogin();
    KeyLogin(const KeyLogin&) = delete;
    KeyLogin& operator=(const KeyLogin&) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString keyFile() const { return m_keyFile; }  // the value of the KeyFile setting

private:
    bool m_hadSocket = false;
    QByteArray m_oldSocket;
    std::unique_ptr<SshAgent> m_agent;
    QString m_keyFile;
    QString m_error;
};

}  // namespace quorrin::testsupport
