#pragma once

// The host-key check of plink, whose keys live in PuTTY's host-key cache: plink in batch mode
// tells the key the server presents and whether the cache holds it; plink itself stores it,
// asked without batch mode, and its question is answered "y" only when the key it names there
// has the fingerprint that was shown (a changed key's "Update cached key?" only when the
// replacement was confirmed); anything else is answered with Return, which ends the connection.

#include "remote/HostKeyCheck.h"
#include "remote/ProgramSettings.h"

namespace quorrin::remote {

// The file of PuTTY's host-key cache: $PUTTYDIR/sshhostkeys, else ~/.putty/sshhostkeys.
QString puttyHostKeyCache();

class PlinkHostKeyCheck : public HostKeyCheck {
    Q_OBJECT

public:
    PlinkHostKeyCheck(const Client& client, const store::LoginCredentials& credentials, ProgramSettings programs);

protected:
    void startReading() override;
    void startStoring(const PresentedKey& shown, bool replaceConfirmed) override;

private:
    QStringList arguments(bool batch) const;
    void check(const std::function<void(const HostKeyReading&)>& then);

    ProgramSettings m_programs;
};

}  // namespace quorrin::remote
