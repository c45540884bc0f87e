#pragma once

// Reading a client's error output, for the clients' own readers (remote/Client.h). Internal to
// remote/.

#include <QString>
#include <initializer_list>

namespace quorrin::remote {

// The client's last line that says something, without the client's own name in front
// (PuTTY's "FATAL ERROR:", ssh's "ssh:"), cut to 200 characters.
QString lastErrorLine(const QString& errorText);

// The text holds one of the phrases, ignoring case.
bool holdsAnyPhrase(const QString& text, std::initializer_list<const char*> phrases);

}  // namespace quorrin::remote
