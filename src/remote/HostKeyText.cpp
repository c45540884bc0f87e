#include "remote/HostKeyText.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

namespace quorrin::remote {

namespace {

void appendString(QByteArray& blob, const QByteArray& bytes)
{
    const auto size = static_cast<quint32>(bytes.size());
    blob.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    blob.append(bytes);
}

// A hexadecimal number of PuTTY's ("0x..."), big-endian, without leading zero bytes.
std::optional<QByteArray> hexNumber(const QString& text)
{
    if (!text.startsWith(QLatin1String("0x")) || text.size() < 3)
        return std::nullopt;
    QString digits = text.mid(2);
    if (digits.size() % 2 != 0)
        digits.prepend(QLatin1Char('0'));
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    if (!hex.match(digits).hasMatch())
        return std::nullopt;
    QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
    while (bytes.size() > 1 && bytes.front() == 0)
        bytes.remove(0, 1);
    return bytes;
}

// An SSH mpint: a positive number gets a zero byte before a first byte with its top bit set.
QByteArray mpint(QByteArray bytes)
{
    if (bytes.size() == 1 && bytes.front() == 0)
        return {};
    if (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.front()) & 0x80) != 0)
        bytes.prepend('\0');
    return bytes;
}

QByteArray padded(const QByteArray& number, int size)
{
    return number.size() >= size ? number.right(size) : QByteArray(size - number.size(), '\0') + number;
}

}  // namespace

QString sha256Fingerprint(const QByteArray& blob)
{
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

PresentedKey presentedKey(const HostKey& key)
{
    return {key.type, sha256Fingerprint(key.blob)};
}

std::optional<PresentedKey> plinkPresentedKey(const QString& output)
{
    static const QRegularExpression line(
        QStringLiteral("((?:ssh|ecdsa|rsa)-[A-Za-z0-9@.-]+) [0-9]+ (SHA256:[A-Za-z0-9+/]+)"));
    std::optional<PresentedKey> last;
    for (QRegularExpressionMatchIterator it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        last = PresentedKey{match.captured(1), match.captured(2)};
    }
    return last;
}

std::optional<PresentedKey> sshPresentedKey(const QString& output)
{
    static const QRegularExpression line(QStringLiteral("Server host key: (\\S+) (SHA256:[A-Za-z0-9+/]+)"));
    const QRegularExpressionMatch match = line.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    return PresentedKey{match.captured(1), match.captured(2)};
}

std::optional<HostKey> puttyCacheKey(const QString& type, const QString& value)
{
    const QStringList parts = value.trimmed().split(QLatin1Char(','));
    QByteArray blob;
    appendString(blob, type.toLatin1());
    if (type == QLatin1String("ssh-rsa") && parts.size() == 2) {
        const std::optional<QByteArray> exponent = hexNumber(parts[0]);
        const std::optional<QByteArray> modulus = hexNumber(parts[1]);
        if (!exponent || !modulus)
            return std::nullopt;
        appendString(blob, mpint(*exponent));
        appendString(blob, mpint(*modulus));
        return HostKey{type, blob};
    }
    if (type == QLatin1String("ssh-ed25519") && parts.size() == 2) {
        const std::optional<QByteArray> x = hexNumber(parts[0]);
        const std::optional<QByteArray> y = hexNumber(parts[1]);
        if (!x || !y || y->size() > 32)
            return std::nullopt;
        // The point's wire form: y little-endian, the top bit of its last byte the parity of x.
        QByteArray point = padded(*y, 32);
        std::reverse(point.begin(), point.end());
        if ((static_cast<unsigned char>(x->back()) & 1) != 0)
            point[31] = char(static_cast<unsigned char>(point[31]) | 0x80);
        appendString(blob, point);
        return HostKey{type, blob};
    }
    static const QHash<QString, int> curves{
        {QStringLiteral("nistp256"), 32}, {QStringLiteral("nistp384"), 48}, {QStringLiteral("nistp521"), 66}};
    if (type.startsWith(QLatin1String("ecdsa-sha2-")) && parts.size() == 3 && curves.contains(parts[0])
        && type.mid(11) == parts[0]) {
        const std::optional<QByteArray> x = hexNumber(parts[1]);
        const std::optional<QByteArray> y = hexNumber(parts[2]);
        const int size = curves.value(parts[0]);
        if (!x || !y || x->size() > size || y->size() > size)
            return std::nullopt;
        appendString(blob, parts[0].toLatin1());
        appendString(blob, QByteArray(1, '\x04') + padded(*x, size) + padded(*y, size));
        return HostKey{type, blob};
    }
    return std::nullopt;
}

QString puttyCacheName(const QString& type, const QString& port, const QString& host)
{
    return QStringLiteral("%1@%2:%3").arg(type, port, host);
}

std::optional<QString> puttyCacheValue(const QByteArray& cache, const QString& name)
{
    const QByteArray prefix = name.toUtf8() + ' ';
    for (const QByteArray& line : cache.split('\n')) {
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size())).trimmed();
    }
    return std::nullopt;
}

QString SshHostConfig::knownHostsName() const
{
    return remote::knownHostsName(hostKeyAlias.isEmpty() ? hostName : hostKeyAlias, port);
}

SshHostConfig readSshConfig(const QByteArray& output)
{
    SshHostConfig config;
    config.port = QStringLiteral("22");
    for (const QByteArray& rawLine : output.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space <= 0)
            continue;
        const QString key = line.left(space);
        const QString value = line.mid(space + 1).trimmed();
        if (key == QLatin1String("user"))
            config.user = value;
        else if (key == QLatin1String("hostname"))
            config.hostName = value;
        else if (key == QLatin1String("port"))
            config.port = value;
        else if (key == QLatin1String("hostkeyalias"))
            config.hostKeyAlias = value;
        else if (key == QLatin1String("userknownhostsfile"))
            config.userKnownHostsFiles = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else if (key == QLatin1String("hashknownhosts"))
            config.hashKnownHosts = value == QLatin1String("yes");
    }
    return config;
}

QString knownHostsName(const QString& host, const QString& port)
{
    if (port.isEmpty() || port == QLatin1String("22"))
        return host;
    return QStringLiteral("[%1]:%2").arg(host, port);
}

QString hashedHostName(const QString& name, const QByteArray& salt)
{
    const QByteArray hash = QMessageAuthenticationCode::hash(name.toUtf8(), salt, QCryptographicHash::Sha1);
    return QStringLiteral("|1|%1|%2").arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool hostFieldNames(const QString& field, const QString& name)
{
    if (field.startsWith(QLatin1String("|1|"))) {
        const QStringList parts = field.split(QLatin1Char('|'));
        if (parts.size() != 4)
            return false;
        const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
        return !salt.isEmpty() && hashedHostName(name, salt) == field;
    }
    const QStringList names = field.split(QLatin1Char(','));
    return std::any_of(names.begin(), names.end(),
                       [&name](const QString& item) { return item.compare(name, Qt::CaseInsensitive) == 0; });
}

std::optional<HostKey> knownHostsKey(const QByteArray& line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 3 || fields[0].startsWith('#') || fields[0].startsWith('@'))
        return std::nullopt;
    const QByteArray blob = QByteArray::fromBase64(fields[2]);
    if (blob.isEmpty())
        return std::nullopt;
    return HostKey{QString::fromLatin1(fields[1]), blob};
}

KnownHostsEdit addKnownHost(const QByteArray& file, const QString& name, const HostKey& key, bool hashed, bool replace,
                            const QByteArray& salt)
{
    KnownHostsEdit edit;
    QList<QByteArray> lines = file.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    QList<QByteArray> kept;
    for (const QByteArray& line : std::as_const(lines)) {
        const std::optional<HostKey> known = knownHostsKey(line);
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (!known || known->type != key.type || !hostFieldNames(QString::fromUtf8(fields[0]), name)) {
            kept.append(line);
            continue;
        }
        if (known->blob == key.blob) {
            edit.already = true;
            kept.append(line);
            continue;
        }
        ++edit.others;
        if (!replace) {
            kept.append(line);
            continue;
        }
        // The name leaves the line; the line goes when it named nothing else.
        if (fields[0].startsWith("|1|"))
            continue;
        QStringList names = QString::fromUtf8(fields[0]).split(QLatin1Char(','));
        names.removeIf([&name](const QString& item) { return item.compare(name, Qt::CaseInsensitive) == 0; });
        if (names.isEmpty())
            continue;
        QList<QByteArray> rest = fields.mid(1);
        kept.append(names.join(QLatin1Char(',')).toUtf8() + ' ' + rest.join(' '));
    }
    if (!edit.already && (replace || edit.others == 0)) {
        const QString host = hashed ? hashedHostName(name, salt) : name;
        kept.append(QStringLiteral("%1 %2 %3").arg(host, key.type, QString::fromLatin1(key.blob.toBase64())).toUtf8());
    }
    for (const QByteArray& line : std::as_const(kept))
        edit.content += line + '\n';
    return edit;
}

}  // namespace quorrin::remote
