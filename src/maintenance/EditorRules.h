#pragma once

#include "store/LoginCredentials.h"

#include <QString>
#include <optional>

namespace quorrin::maintenance {

// The editor's one required field: a Domain that is not blank once leading and trailing spaces
// are removed. The password may be empty: the server then logs in by key.
bool requiredFieldsFilled(const QString& domain);

// What the editor says beside an empty password field.
QString keyLoginNote();

// Why the editor refuses to store a password, as the message it shows: the reason of the store's
// password rule (store::passwordProblem: longer than the cipher's key, holding a line break or a
// NUL character, holding a character that Windows-1252 cannot represent) as a sentence, and that
// nothing was stored. Nothing when it can be stored, an empty password (a key login) included.
// The text never repeats the password.
std::optional<QString> passwordRefusal(const QString& password, const store::CipherSettings& cipher);

// Why the editor refuses a ServerHost written as "user@host": the login user is no user name
// (store::loginUserProblem), as the message it shows, and that nothing was stored. Nothing when
// it can be stored, a host without "user@" included.
std::optional<QString> serverHostRefusal(const QString& serverHost);

}  // namespace quorrin::maintenance
