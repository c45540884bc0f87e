#pragma once

#include <QString>

namespace quorrin::app {

// The account's home folder in the password database (getpwuid of the effective user), empty
// when the account has none there.
QString accountHome();

// A service manager may start a program without HOME (Debian's nagios4 unit does), and the
// user's files are then looked for under "/". When HOME is unset or empty, this sets it to the
// account's home from the password database, as OpenSSH finds it, so that the settings file and
// the SSH client that this program starts (which inherits HOME) find the user's own files.
// Returns the home then in effect. Call it before anything asks for a standard path.
QString settleHome();

}  // namespace quorrin::app
