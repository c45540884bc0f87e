/*
 * Turns the store's rules for passwords and login destinations into the editor's refusal messages,
 * where an empty optional means that nothing stands in the way, and supplies its blank test and
 * key-login note.
 */
#include "maintenance/EditorRules.h"

#include "settings/SettingTable.h"
#include "store/DestinationRule.h"
#include "store/PasswordRule.h"

namespace quorrin::maintenance {

bool requiredFieldsFilled(const QString& domain)
{
    // Only the space character is trimmed, so a lone tab counts as filled. For two spaces, "a" and
    // a space, first stops at 2 and last at 3; for blanks alone both meet and the result is false.
    qsizetype first = 0;
    qsizetype last = domain.size();
    while (first < last && domain.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && domain.at(last - 1) == QLatin1Char(' '))
        --last;
    return last > first;
}

QString keyLoginNote()
{
    return QStringLiteral("No password: the server logs in by key (the SSH agent's keys, or the %1 setting's). "
                          "Type a password to log in with it instead.")
        .arg(settings::name(settings::Key::KeyFile));
}

std::optional<QString> passwordRefusal(const QString& password, const store::CipherSettings& cipher)
{
    if (password.isEmpty())
        return std::nullopt;
    const std::optional<QString> problem = store::passwordProblem(password, cipher);
    if (!problem)
        return std::nullopt;
    return store::asSentence(*problem) + QStringLiteral("\n\nNothing was stored.");
}

std::optional<QString> destinationRefusal(const QString& domain, const QString& serverHost, const QString& port)
{
    const store::LoginDestination destination = store::loginDestination(serverHost.isEmpty() ? domain : serverHost);
    // User, host and port are tried in this order and the first problem ends the search, so the
    // message names one problem even when several exist.
    std::optional<QString> problem = store::loginUserProblem(destination.user);
    if (!problem)
        problem = store::hostProblem(destination.host);
    if (!problem)
        problem = store::portProblem(port);
    if (!problem)
        return std::nullopt;
    return store::asSentence(*problem) + QStringLiteral("\n\nNothing was stored.");
}

}  // namespace quorrin::maintenance
