#pragma once

// The command line of quorrin-check: what it is asked to do, read from its arguments, and the
// texts of its usage and help. A pure function of the arguments; no file is looked at.

#include "store/ServerCursor.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quorrin::check {

// The time limit of a probe, in seconds, when -t is not given, and the longest one allowed.
inline constexpr int kDefaultCheckSeconds = 10;
inline constexpr int kLongestCheckSeconds = 86400;
// The most probes --all -j runs at once.
inline constexpr int kMostProbesAtOnce = 64;

enum class OutputFormat { Nagios, Prometheus };

struct CheckOptions {
    std::optional<QString> domain;  // -H: the one stored server to check
    bool all = false;               // --all: every stored server, in store order
    int timeout = kDefaultCheckSeconds;
    QString store = QString::fromLatin1(store::kDefaultStoreFile);
    QString settings;  // empty: the user's settings file
    OutputFormat format = OutputFormat::Nagios;
    QString output;                        // empty: standard output
    int parallel = 1;                      // with --all: probes at once
    std::optional<QString> acceptHostKey;  // the domain whose host key is to be cached
    bool help = false;
    bool version = false;

    bool operator==(const CheckOptions&) const = default;
};

// What the arguments ask for, or what is wrong with them, in words for the plugin line.
struct ParsedCheckOptions {
    CheckOptions options;
    std::optional<QString> problem;
};

// Reads the arguments (without the program's name). Long options take their value as the next
// argument or after "=" ("--timeout=5"); short ones as the next argument. --help or --version
// anywhere wins over any combination of the others, but not over an argument that cannot be read.
ParsedCheckOptions parseCheckOptions(const QStringList& arguments);

// The lines of the usage, each ending in a line feed.
QString checkUsage();
// The help that follows the usage for --help.
QString checkHelp();

}  // namespace quorrin::check
