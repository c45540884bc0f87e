#pragma once

// The host-key check of OpenSSH's ssh, whose keys live in the known_hosts file that its
// configuration names. ssh -G tells that file (the first of "userknownhostsfile"), whether it
// hashes host names and the name and port it looks the host up under; ssh -v in batch mode,
// which tries no login (PreferredAuthentications=none), tells the key the server presents and
// whether ssh accepts it, and names the line of a known key that differs. To store, ssh fetches
// the key into a private file of its own (the user's files untouched), and the key goes into
// the user's file only when its fingerprint is the one shown; ssh's own check then tells
// whether it accepts it.

#include "remote/HostKeyCheck.h"
#include "remote/ProgramSettings.h"

#include <QTemporaryDir>

namespace quorrin::remote {

class OpenSshHostKeyCheck : public HostKeyCheck {
    Q_OBJECT

public:
    OpenSshHostKeyCheck(const Client& client, const store::LoginCredentials& credentials, ProgramSettings programs);

protected:
    void startReading() override;
    void startStoring(const PresentedKey& shown, bool replaceConfirmed) override;

private:
    void learnConfig(const std::function<void(const SshHostConfig&)>& then,
                     const std::function<void(const QString&)>& failed);
    void check(const SshHostConfig& config, const std::function<void(const HostKeyReading&)>& then);
    void fetch(const SshHostConfig& config, const PresentedKey& shown, bool replaceConfirmed);
    void write(const SshHostConfig& config, const HostKey& key, bool replaceConfirmed);
    QStringList common() const;

    ProgramSettings m_programs;
    std::unique_ptr<QTemporaryDir> m_fetchFolder;
};

}  // namespace quorrin::remote
