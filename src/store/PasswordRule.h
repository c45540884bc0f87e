#pragma once

#include "store/LoginCredentials.h"

#include <QString>
#include <optional>

// Which passwords the system stores and passes on to the SSH client. Every place that takes a
// password in (the editor, quorrin-store add), every place that reads one back (the credentials
// of a record) and the password channel ask these functions, so that a password stored by one of
// them can be used by all the others.
//
// A reason is a clause in lower case without a full stop, so that a program can append to it;
// asSentence makes it a sentence for a message box. A reason never repeats the password.
namespace quorrin::store {

// Why a password as typed (the short form not expanded) cannot be stored so that it deciphers to
// the same password and logs in with it; nothing when it can. Checked in this order: empty; a line
// break or a NUL character (loginPasswordProblem); a character that Windows-1252 cannot represent
// (its position, counted in characters from 1); more characters than the cipher has a key slice
// for (the length of the CipherKey).
std::optional<QString> passwordProblem(const QString& password, const CipherSettings& settings);

// Why a login password (the short form expanded) cannot be passed to the SSH client; nothing when
// it can. The client reads the first line of its password file, so a line feed or a carriage
// return would give it another password, and a NUL character would cut it short. The length is
// not limited here: the short form's expansion may be longer than any stored password.
std::optional<QString> loginPasswordProblem(const QString& loginPassword);

// A reason as a sentence: its first letter in upper case and a full stop at the end.
QString asSentence(const QString& reason);

}  // namespace quorrin::store
