#pragma once

// The list of changes as the History window shows and exports it: the words of each column, the
// filter by server and aspect, and the CSV file.

#include "history/HistoryRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorrin::history {

// "status: online → offline"; the first check of an aspect: "status: first checked, online".
QString whatChanged(const Change& change);
// "2026-12-24 14:05:09", in local time
QString changeTimeText(const QDateTime& time);

// The changes of a server and an aspect, each empty for all; in the order given.
QList<qsizetype> filterChanges(const QList<Change>& changes, const QString& domain, const QString& aspect);

// RFC 4180: a header line, then one line per change (time, server, aspect, old state, new state,
// reason), each field quoted when it holds a comma, a quote or a line feed, lines ending in CR LF.
// A field that a spreadsheet would take for a formula (=, +, -, @, tab or carriage return first)
// gets a leading quote; other control characters than the line feed are written as visible
// escapes: \t, \r, \xHH for the rest of C0, DEL and C1, \u{HHHH} for the line and paragraph
// separators and the bidirectional overrides and isolates, which reorder what follows them.
QByteArray changesCsv(const QList<Change>& changes, const QList<qsizetype>& rows);

}  // namespace quorrin::history
