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

// Why the editor refuses the place to log in, as the message it shows, and that nothing was
// stored: ServerHost's login user ("user@host") is no user name (store::loginUserProblem), the
// host (ServerHost without "user@", or the domain when ServerHost is empty) is none that an SSH
// client can use (store::hostProblem), or the port is no number from 1 to 65535
// (store::portProblem). Nothing when they can be stored.
std::optional<QString> destinationRefusal(const QString& domain, const QString& serverHost, const QString& port);

}  // namespace quorrin::maintenance
