#pragma once

// The host keys as the two clients write and show them: the SHA-256 fingerprint of a key, the
// key a client's output says the server presented, a key of PuTTY's host-key cache, and the
// lines of OpenSSH's known_hosts files (plain or hashed host names, "[host]:port" for a port
// other than 22). Functions of text only: nothing here runs a program or touches a file.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorrin::remote {

// A public host key: its type as the clients name it ("ssh-ed25519") and its wire form.
struct HostKey {
    QString type;
    QByteArray blob;
};

// A key as a client shows it: its type and its SHA-256 fingerprint ("SHA256:" and unpadded
// base64), which both clients print alike.
struct PresentedKey {
    QString type;
    QString fingerprint;
    bool operator==(const PresentedKey&) const = default;
};

QString sha256Fingerprint(const QByteArray& blob);
PresentedKey presentedKey(const HostKey& key);

// The last key plink's output names with its fingerprint ("ssh-ed25519 255 SHA256:...").
std::optional<PresentedKey> plinkPresentedKey(const QString& output);
// The key ssh -v says the server presented ("Server host key: ssh-ed25519 SHA256:...").
std::optional<PresentedKey> sshPresentedKey(const QString& output);

// The key of an entry of PuTTY's host-key cache, from the entry's type and value (hexadecimal
// numbers: "0xE,0xN" for RSA, "0xX,0xY" for Ed25519, "nistp256,0xX,0xY" for ECDSA); none for a
// kind it does not know.
std::optional<HostKey> puttyCacheKey(const QString& type, const QString& value);
// The name of a server's entries in PuTTY's cache: "type@port:host".
QString puttyCacheName(const QString& type, const QString& port, const QString& host);
// The value of the cache's entry of that name, when the cache's text holds one.
std::optional<QString> puttyCacheValue(const QByteArray& cache, const QString& name);

// What ssh -G says of a destination that its login and its host keys depend on.
struct SshHostConfig {
    QString user;          // "user"
    QString hostName;      // "hostname"
    QString port;          // "port"
    QString hostKeyAlias;  // "hostkeyalias"; empty: none
    QStringList userKnownHostsFiles;
    bool hashKnownHosts = false;
    // The name under which ssh looks the host's keys up: the alias, else the host name, as
    // "[name]:port" when the port is not 22.
    QString knownHostsName() const;
};
SshHostConfig readSshConfig(const QByteArray& output);

QString knownHostsName(const QString& host, const QString& port);
// A host name as HashKnownHosts writes it: "|1|" base64(salt) "|" base64(HMAC-SHA1(salt, name)).
QString hashedHostName(const QString& name, const QByteArray& salt);
// Whether a known_hosts line's host field (a comma list of names, or one hashed name) names the
// host by that exact name (no pattern is expanded: a pattern is never replaced).
bool hostFieldNames(const QString& field, const QString& name);
// The key of a known_hosts line ("names type base64 [comment]"); none for a comment, a marked
// line (@cert-authority, @revoked) or a malformed one.
std::optional<HostKey> knownHostsKey(const QByteArray& line);

// A known_hosts file with a server's key added, and what stood in its way.
struct KnownHostsEdit {
    QByteArray content;
    int others = 0;        // entries of the name with another key of the same type
    bool already = false;  // the file already holds the key for the name
};
// Adds the key under the name (hashed with the salt when hashed), unless the file holds it
// already. Entries of the name with another key of the key's type are counted; with replace they
// are removed (the name alone from a plain line that names other hosts too), else kept.
KnownHostsEdit addKnownHost(const QByteArray& file, const QString& name, const HostKey& key, bool hashed, bool replace,
                            const QByteArray& salt);

}  // namespace quorrin::remote
