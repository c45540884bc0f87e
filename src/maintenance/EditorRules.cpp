#include "maintenance/EditorRules.h"

#include "maintenance/KeyRules.h"
#include "store/Cp1252.h"

#include <QList>

namespace quorrin::maintenance {

bool requiredFieldsFilled(const QString& domain, const QString& password)
{
    qsizetype first = 0;
    qsizetype last = domain.size();
    while (first < last && domain.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && domain.at(last - 1) == QLatin1Char(' '))
        --last;
    return last > first && !password.isEmpty();
}

std::optional<QString> passwordRefusal(const QString& password)
{
    if (password.contains(QLatin1Char('\n')) || password.contains(QLatin1Char('\r')))
        return QStringLiteral("The password holds a line break, which a password cannot contain.\n\n"
                              "Nothing was stored.");
    if (password.contains(QChar(0)))
        return QStringLiteral("The password holds a NUL character, which a password cannot contain.\n\n"
                              "Nothing was stored.");
    const qsizetype bad = store::cp1252::firstUnrepresentable(password);
    if (bad >= 0)
        return QStringLiteral("Character %1 of the password cannot be stored: passwords are kept in the "
                              "Windows-1252 character set, which does not have it.\n\nNothing was stored.")
            .arg(password.left(bad).toUcs4().size() + 1);
    if (password.size() > kLongestPassword)
        return QStringLiteral("The password is %1 characters long; a password can have at most %2 characters.\n\n"
                              "Nothing was stored.")
            .arg(password.size())
            .arg(kLongestPassword);
    return std::nullopt;
}

}  // namespace quorrin::maintenance
