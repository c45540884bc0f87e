#pragma once

// A text that came from a server or from a stored record, made safe to show as a tooltip: Qt
// takes a tooltip for rich text when its first line holds something like a tag, and would then
// draw a server's "<font size=7>" or "<img src=...>" as markup.

#include <QString>

namespace quorrin::monitor {

// The text as it is, when Qt would show it as plain text anyway; otherwise the same text as
// rich text that shows every character as written (escaped, line breaks kept).
QString plainTip(const QString& text);

}  // namespace quorrin::monitor
