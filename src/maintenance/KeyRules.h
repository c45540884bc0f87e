#pragma once

#include "store/Cipher.h"

#include <QString>

// What becomes of the characters typed into the editor's boxes. Only characters that are typed
// pass through these rules; keys that type no character (Backspace, Enter, Esc, Tab, Delete, the
// arrows, shortcuts such as Ctrl+V) pass unchanged, and pasted text arrives unfiltered.
namespace quorrin::maintenance {

// The longest password the cipher can take, and so the most characters the password box accepts
// from the keyboard.
constexpr qsizetype kLongestPassword = store::kCipherKeyLength;

// Domain and host names: a space is dropped, every other character becomes its lower-case form.
QString nameKeys(const QString& typed);

// SSH port: digits only; every other character is dropped.
QString portKeys(const QString& typed);

// Password: unfiltered, but no more characters than fit into kLongestPassword, given the box's
// present length and the length of its selection (which the typed text replaces).
QString passwordKeys(const QString& typed, qsizetype boxLength, qsizetype selectedLength);

// A character that a key press types (a printable character); control characters such as
// Backspace (8), Enter (13) or Esc (27) are keys, not typed characters.
bool isTypedCharacter(QChar ch);

}  // namespace quorrin::maintenance
