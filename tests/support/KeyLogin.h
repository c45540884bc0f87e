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
