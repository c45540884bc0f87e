#pragma once

#include <QString>
#include <optional>

namespace quorrin::maintenance {

// The editor's two required fields: a Domain that is not blank once leading and trailing spaces
// are removed, and a password that is not empty.
bool requiredFieldsFilled(const QString& domain, const QString& password);

// Why a password cannot be stored so that it deciphers and logs in again: longer than the cipher's
// key, holding a line break or a NUL character (it could not travel as one line to the SSH client),
// or holding a character that Windows-1252 cannot represent. Nothing when it can be stored. The
// text never repeats the password.
std::optional<QString> passwordRefusal(const QString& password);

}  // namespace quorrin::maintenance
