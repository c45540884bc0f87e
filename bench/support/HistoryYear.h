#pragma once

// A history file that holds a year of 200 servers, for the history's benchmarks.

#include <QDateTime>
#include <QString>

namespace quorrin::benchsupport {

inline constexpr int kHistoryServers = 200;
inline constexpr int kHistoryDays = 365;

// "server007.example.org"
QString historyDomain(int server);

// Writes a year up to now into a new history file: each day one aspect of each server goes bad
// or recovers a few hours in (73,000 changes), the current states, and a check cycle every five
// minutes. False when the file cannot be written.
bool writeHistoryYear(const QString& file, const QDateTime& now);

}  // namespace quorrin::benchsupport
