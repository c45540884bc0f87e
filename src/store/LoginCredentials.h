#pragma once

#include "store/ServerRecord.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorrin::store {

// The three cipher settings, read once at start (see app/Settings).
struct CipherSettings {
    QByteArray cipherKey;       // exactly 77 characters: lower-case letters and digits
    QByteArray passwordPrefix;  // exactly 7 lower-case letters
    QByteArray passwordSuffix;  // exactly 9 lower-case letters
};

// Host, port and plain login password of one server, built afresh for each login.
struct LoginCredentials {
    QString host;
    QString port;
    // Plain text (Unicode); reaches the SSH client as UTF-8. Empty: the server logs in by key
    // (the SSH agent's keys, or the KeyFile setting's), and the client is given no password.
    QString password;

    bool byKey() const { return password.isEmpty(); }
};

// Why a record yields no credentials.
enum class CredentialsProblem {
    None,
    // The stored password cannot be read: it is longer than the key, so it cannot be deciphered, or it deciphers to a
    // text that no password can be (passwordProblem), as one stored under another CipherKey may.
    NoUsablePassword,
};

struct CredentialsResult {
    std::optional<LoginCredentials> credentials;
    CredentialsProblem problem = CredentialsProblem::None;
};

// Host (ServerHost, else Domain), port (SSHPort, else "22") and the deciphered password with the
// short form expanded; a record without a stored password (ServerPassword NULL or empty) logs
// in by key and yields credentials without one.
CredentialsResult loginCredentials(const ServerRecord& record, const CipherSettings& settings);

// What every program says of a record that yields no credentials (NoUsablePassword), as a reason
// in lower case without a full stop: "the stored password cannot be read: enter it again in
// Server Maintenance".
QString unreadablePasswordText();
// The same as a sentence for a message box.
QString unreadablePasswordSentence();

// Host and port rules alone, as the maintenance window shows them.
QString effectiveHost(const ServerRecord& record);
QString effectivePort(const ServerRecord& record);

}  // namespace quorrin::store
