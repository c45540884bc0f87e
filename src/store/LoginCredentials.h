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
    // The user who logs in: the part of ServerHost before "@", else root.
    QString user = QStringLiteral("root");
    // The record names the port (SSHPort) and the user ("user@" in ServerHost) itself; otherwise
    // port is "22" and user root, which OpenSSH's own configuration for the host may replace.
    bool portStored = false;
    bool userStored = false;

    bool byKey() const { return password.isEmpty(); }
};

// Why a record yields no credentials.
enum class CredentialsProblem {
    None,
    // The stored password cannot be read: it is longer than the key, so it cannot be deciphered, or it deciphers to a
    // text that no password can be (passwordProblem), as one stored under another CipherKey may.
    NoUsablePassword,
    // ServerHost names a login user that is no user name (loginUserProblem).
    InvalidUser,
    // The host or the port is none that an SSH client can use (store/DestinationRule.h).
    InvalidDestination,
};

struct CredentialsResult {
    std::optional<LoginCredentials> credentials;
    CredentialsProblem problem = CredentialsProblem::None;
    // Why there are none, as a reason in lower case without a full stop; empty when there are.
    QString reason;
};

// The login user and the host of a ServerHost written as ssh writes a destination, "user@host"
// (split at the last "@"); without "user@" the user is root. The user is not checked here.
struct LoginDestination {
    QString user;
    QString host;
};
LoginDestination loginDestination(const QString& serverHost);

// Why a login user cannot be passed to the SSH client, as a reason naming it; nothing when it
// can: one or more letters (a to z, A to Z), digits, ".", "_" and "-", not starting with "-", so
// that it can never be taken for an option.
std::optional<QString> loginUserProblem(const QString& user);

// Host (ServerHost without its "user@", else Domain), port (SSHPort, else "22"), the login user
// (root unless ServerHost names one; a user that is no user name yields no credentials:
// InvalidUser; nor does a host or a port that breaks the rule of DestinationRule.h:
// InvalidDestination) and the deciphered password with the short form expanded; a record without a stored password
// (ServerPassword NULL or empty) logs in by key and yields credentials without one.
CredentialsResult loginCredentials(const ServerRecord& record, const CipherSettings& settings);

// What every program says of a record that yields no credentials (NoUsablePassword), as a reason
// in lower case without a full stop: "the stored password cannot be read: enter it again in
// Server Maintenance".
QString unreadablePasswordText();
// The same as a sentence for a message box.
QString unreadablePasswordSentence();
// Why a record yields no credentials, as a sentence for a message box.
QString reasonSentence(const CredentialsResult& result);

// Host and port rules alone, as the maintenance window shows them: ServerHost as typed (with its
// "user@"), else the domain.
QString effectiveHost(const ServerRecord& record);
QString effectivePort(const ServerRecord& record);

}  // namespace quorrin::store
