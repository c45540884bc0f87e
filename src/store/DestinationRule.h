#pragma once

// Which hosts and ports the system stores and passes on to the SSH client. quorrin-store add and
// the editor refuse what breaks the rule where it is typed, and the credentials of a record
// (store::loginCredentials, so the monitor, quorrin-check and both clients) refuse it where it is
// met, with the same reason: a record is judged the same way whichever client logs in.
//
// A reason is a clause in lower case without a full stop (see PasswordRule.h), and names the
// text it refuses.

#include <QString>
#include <optional>

namespace quorrin::store {

// Why a stored SSHPort cannot be used; nothing when it can: digits only (no sign, no space, no
// option after it), from 1 to 65535. An empty SSHPort is no problem: the login uses port 22.
std::optional<QString> portProblem(const QString& port);

// Why a host (ServerHost without its "user@", or the Domain when ServerHost is empty) cannot be
// handed to an SSH client; nothing when it can. A host is a name of ASCII letters, digits, ".",
// "-" and "_" that does not start with "-" or ".", or an IPv6 address (hex digits, ":" and ".",
// with at most one "%zone" of letters and digits); at most 253 characters. Anything else (a space,
// a control character, "@", "/", a quote, a shell's or ssh's special character, a letter outside
// ASCII) is a text that one client would take as an option or a name of another kind, or that no
// resolver can find, and the two clients would judge differently.
std::optional<QString> hostProblem(const QString& host);

}  // namespace quorrin::store
