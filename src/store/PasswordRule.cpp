/*
 * Decides whether a password can be stored and passed on, and words the reason when it cannot.
 * passwordProblem runs its tests in a fixed order and reports the first that fails, using
 * loginPasswordProblem for the characters that no login password may hold.
 */
#include "store/PasswordRule.h"

#include "store/Cipher.h"
#include "store/Cp1252.h"

#include <QList>

#include <algorithm>

namespace quorrin::store {

std::optional<QString> passwordProblem(const QString& password, const CipherSettings& settings)
{
    if (password.isEmpty())
        return QStringLiteral("the password is empty");
    if (std::optional<QString> problem = loginPasswordProblem(password))
        return problem;
    const std::optional<QByteArray> codes = cp1252::encode(password);
    if (!codes) {
        // The index counts from 0 and the message from 1: when two good characters precede the bad
        // one, bad is 2 and the message names character 3.
        const qsizetype bad = cp1252::firstUnrepresentable(password);
        return QStringLiteral("character %1 of the password cannot be stored: passwords are kept in the "
                              "Windows-1252 character set, which does not have it")
            .arg(password.left(bad).toUcs4().size() + 1);
    }
    // Empty passwords were refused above, so a missing slice here means that there are more
    // characters than the key provides for.
    if (!KeySlice(codes->size(), settings))
        return QStringLiteral("the password is %1 characters long; a password can have at most %2 characters")
            .arg(codes->size())
            .arg(std::min(kCipherKeyLength, settings.cipherKey.size()));
    return std::nullopt;
}

std::optional<QString> loginPasswordProblem(const QString& loginPassword)
{
    if (loginPassword.contains(QLatin1Char('\n')) || loginPassword.contains(QLatin1Char('\r')))
        return QStringLiteral("the password holds a line break, which a password cannot contain");
    if (loginPassword.contains(QChar(0)))
        return QStringLiteral("the password holds a NUL character, which a password cannot contain");
    return std::nullopt;
}

QString asSentence(const QString& reason)
{
    if (reason.isEmpty())
        return reason;
    return reason.left(1).toUpper() + reason.mid(1) + QLatin1Char('.');
}

}  // namespace quorrin::store
