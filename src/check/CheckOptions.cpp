/*
 * Turns the arguments of quorrin-check into a CheckOptions or a sentence saying what is wrong, and
 * holds the usage and help texts. parseCheckOptions walks the arguments with an OptionReader, and
 * readOption takes one option with its value per call and writes it straight into the options. The
 * first problem ends the walk. The combination is judged after the whole list has been read, so
 * the order of the options does not matter to it, and a repeated option with a value keeps the
 * last one given.
 */
#include "check/CheckOptions.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace quorrin::check {

namespace {

constexpr char kShortUsage[] =
    "Usage: quorrin-check -H DOMAIN [-t SECONDS] [--store FILE] [--settings FILE] [--format nagios|prometheus]\n"
    "                     [--output FILE]\n"
    "       quorrin-check --all [-j N] [-t SECONDS] [--store FILE] [--settings FILE]\n"
    "                     [--format nagios|prometheus] [--output FILE]\n"
    "       quorrin-check --accept-host-key DOMAIN [--store FILE] [--settings FILE]\n"
    "       quorrin-check --help | --version\n";

// The limits and defaults here are written out by hand: 64, 86400 and 10 must change together with
// kMostProbesAtOnce, kLongestCheckSeconds and kDefaultCheckSeconds.
constexpr char kHelp[] =
    "\n"
    "Checks servers of the Quorrin Remote Server Monitor's store as a monitoring plugin: the same\n"
    "status probe over SSH (plink, password through a private FIFO) and the same judgement as the\n"
    "monitor. The store and the settings file are only read, never created or changed, so the\n"
    "check runs safely beside a running monitor.\n"
    "\n"
    "Options:\n"
    "  -H, --hostname DOMAIN  check the stored server with this Domain (exact, letter case counts)\n"
    "  --all                  check every stored server; the output keeps the store order\n"
    "  -j, --parallel N       with --all: check up to N servers at once (1 to 64, default 1), each\n"
    "                         each probe with a client of its own\n"
    "  -t, --timeout SECONDS  time limit of each server's probe, 1 to 86400 (default 10); a probe\n"
    "                         still running then is ended and the server is CRITICAL\n"
    "  --store FILE           the server store (default: Servers.mdb in the working directory)\n"
    "  --settings FILE        the settings file to read in place of the user's (below); it is\n"
    "                         refused on the same terms\n"
    "  --format FORMAT        nagios (default): the plugin output below; prometheus: the text\n"
    "                         exposition format, gauges labelled with each server's domain\n"
    "  --output FILE          write the output to FILE instead of standard output, atomically (a\n"
    "                         temporary file in the same folder, then renamed), as the node\n"
    "                         exporter's textfile collector needs it\n"
    "  --accept-host-key DOMAIN\n"
    "                         on a terminal, as the user the checks run as: log in once to the\n"
    "                         stored host and port of DOMAIN, so that the SSH client asks its own\n"
    "                         question about the server's host key and caches it for this user\n"
    "                         (exit status 0 when the login succeeded, 2 when it did not, 3 when\n"
    "                         no login was made); refused without a terminal\n"
    "  -h, --help             show this text\n"
    "  -V, --version          show the version\n"
    "\n"
    "Output (nagios): one line, \"QUORRIN <STATE> - <text> | <perfdata>\", naming the domain, the\n"
    "uptime, the RAID and the backup state; perfdata 'uptime' and 'probe_time', in seconds. With\n"
    "--all: a summary line with the count of each state, then one line \"<STATE> - <text>\" per\n"
    "server.\n"
    "\n"
    "States and exit status:\n"
    "  0 OK        the server answered, its RAID status equals the accepted baseline, and its\n"
    "              backup report says success or there is none\n"
    "  1 WARNING   no RAID baseline accepted yet (open the monitor to accept one)\n"
    "  2 CRITICAL  offline, timed out, RAID status differs from the baseline, or backup failed\n"
    "  3 UNKNOWN   the domain is not stored, the store or the settings file cannot be read, a\n"
    "              stored password cannot be read, the SSH client (PlinkProgram)\n"
    "              cannot be started or the probe's capture cannot be made here, or the\n"
    "              options are wrong\n"
    "With --all the exit status is the worst state: CRITICAL, then UNKNOWN, then WARNING, then OK;\n"
    "a store without servers is UNKNOWN.\n"
    "\n"
    "Gauges (prometheus): quorrin_check_success (store and settings read), quorrin_check_state,\n"
    "quorrin_server_up, quorrin_raid_baseline_accepted, quorrin_raid_matches_baseline,\n"
    "quorrin_backup_ok, quorrin_uptime_seconds, quorrin_boot_time_seconds,\n"
    "quorrin_probe_duration_seconds.\n"
    "\n"
    "Files: the settings file $XDG_CONFIG_HOME/Quorrin/RemoteServerMonitor.ini (normally\n"
    "~/.config/Quorrin/RemoteServerMonitor.ini) with the CipherKey the passwords were stored\n"
    "under, and PuTTY's host keys in ~/.putty/sshhostkeys, both of the user the check runs as.\n"
    "When HOME is unset or empty (as a service manager may start the check), ~ is the user's home\n"
    "in the password database, for the settings file and for the SSH client alike.\n";

// The value of an option: after "=" in the same argument, else the next argument.
class OptionReader {
public:
    explicit OptionReader(const QStringList& arguments) : m_arguments(arguments) { }

    bool atEnd() const { return m_next >= m_arguments.size(); }

    // Moves to the next argument; its option's name.
    QString next()
    {
        // The index is not checked here, so the caller must have seen atEnd() return false.
        m_current = m_arguments[m_next++];
        m_inlineValue.reset();
        QString name = m_current;
        // Only long options are split, at their first "=": "--store=a=b" gives the name "--store"
        // and the value "a=b". "-t=5" stays whole and ends as an unknown option.
        if (name.startsWith(QLatin1String("--")) && name.contains(u'=')) {
            m_inlineValue = name.mid(name.indexOf(u'=') + 1);
            name.truncate(name.indexOf(u'='));
        }
        return name;
    }

    // The argument as typed, with any "=value" part that next() cut from the name, for the message
    // about an unknown option.
    const QString& current() const { return m_current; }
    bool hasInlineValue() const { return m_inlineValue.has_value(); }

    std::optional<QString> value()
    {
        // An inline value leaves the next argument unread, and "--store=" yields an empty text
        // rather than none. Without one, the next argument is consumed whatever it looks like:
        // "--store --all" makes "--all" the file name.
        if (m_inlineValue)
            return m_inlineValue;
        if (!atEnd())
            return m_arguments[m_next++];
        return std::nullopt;
    }

private:
    // A reference, not a copy: the list must outlive the reader, as it does in parseCheckOptions.
    const QStringList& m_arguments;
    qsizetype m_next = 0;
    QString m_current;
    std::optional<QString> m_inlineValue;
};

// A whole number from lowest to highest, or none.
std::optional<int> numberWithin(const std::optional<QString>& text, int lowest, int highest)
{
    // ok stays false when there is no text, and toInt clears it for text such as "5s" or a number
    // too large for an int, so these end as none just like a number out of range.
    bool ok = false;
    const int number = text ? text->toInt(&ok) : 0;
    if (!ok || number < lowest || number > highest)
        return std::nullopt;
    return number;
}

// Reads one option into options; the problem in words when it cannot.
std::optional<QString> readOption(OptionReader& reader, CheckOptions& options)
{
    const QString name = reader.next();
    // shortName is null for an option that has a long form only.
    const auto is = [&name](const char* shortName, const char* longName) {
        return (shortName && name == QLatin1String(shortName)) || name == QLatin1String(longName);
    };
    if (is("-h", "--help")) {
        options.help = true;
    } else if (is("-V", "--version")) {
        options.version = true;
    } else if (is(nullptr, "--all") && !reader.hasInlineValue()) {
        // "--all=x" does not come here; it matches none of the later options either and is
        // reported as unknown.
        options.all = true;
    } else if (is("-j", "--parallel")) {
        // A missing value, a text that is no number and a number out of range share one message,
        // which names the option in the form the user typed, -j or --parallel.
        const std::optional<int> count = numberWithin(reader.value(), 1, kMostProbesAtOnce);
        if (!count)
            return QStringLiteral("%1 needs a number from 1 to %2").arg(name).arg(kMostProbesAtOnce);
        options.parallel = *count;
    } else if (is("-t", "--timeout")) {
        const std::optional<int> seconds = numberWithin(reader.value(), 1, kLongestCheckSeconds);
        if (!seconds)
            return QStringLiteral("%1 needs a whole number of seconds from 1 to %2")
                .arg(name)
                .arg(kLongestCheckSeconds);
        options.timeout = *seconds;
    } else if (is(nullptr, "--format")) {
        // An absent value compares unequal to both names, so "--format" as the last argument gets
        // the same message as a wrong format.
        const std::optional<QString> format = reader.value();
        if (format == QLatin1String("nagios"))
            options.format = OutputFormat::Nagios;
        else if (format == QLatin1String("prometheus"))
            options.format = OutputFormat::Prometheus;
        else
            return QStringLiteral("--format needs nagios or prometheus");
    } else {
        // The options whose value is a text that may not be empty.
        struct TextOption {
            const char* shortName;
            const char* longName;
            const char* what;
            // Puts the value into the option's field. It captures options by reference and is used
            // within this call.
            std::function<void(const QString&)> keep;
        };
        // The table is built in each call that gets here, because its entries refer to that call's
        // options. A further option with a text value needs just a row here.
        const TextOption textOptions[] = {
            {"-H", "--hostname", "a domain", [&options](const QString& value) { options.domain = value; }},
            {nullptr, "--store", "a file", [&options](const QString& value) { options.store = value; }},
            {nullptr, "--settings", "a file", [&options](const QString& value) { options.settings = value; }},
            {nullptr, "--output", "a file", [&options](const QString& value) { options.output = value; }},
            {nullptr, "--accept-host-key", "a domain",
             [&options](const QString& value) { options.acceptHostKey = value; }},
        };
        const auto known = std::find_if(
            std::begin(textOptions), std::end(textOptions),
            [&is](const TextOption& option) { return is(option.shortName, option.longName); });
        if (known == std::end(textOptions))
            return QStringLiteral("unknown option or argument \"%1\"").arg(reader.current());
        const std::optional<QString> value = reader.value();
        // An empty text is refused because an empty settings or output field means that the option
        // was not given: "--output=" would otherwise write to standard output without a word.
        if (!value || value->isEmpty())
            return QStringLiteral("%1 needs %2").arg(name, QLatin1String(known->what));
        known->keep(*value);
    }
    return std::nullopt;
}

// What is wrong with the combination of the options read.
std::optional<QString> combinationProblem(const CheckOptions& options)
{
    // Help and version need no server, so "quorrin-check --help" alone must pass the checks below.
    if (options.help || options.version)
        return std::nullopt;
    // Has to come before the last check, which would demand -H or --all although this option names
    // its own server.
    if (options.acceptHostKey) {
        if (options.all || options.domain)
            return QStringLiteral("--accept-host-key goes with --store and --settings only");
        return std::nullopt;
    }
    // True when both or neither were given, and options.all tells the two apart: with both it is
    // true and they exclude each other, with neither it is false and one of them is asked for.
    if (options.all == options.domain.has_value())
        return options.all ? QStringLiteral("-H and --all exclude each other")
                           : QStringLiteral("give -H DOMAIN or --all");
    return std::nullopt;
}

}  // namespace

ParsedCheckOptions parseCheckOptions(const QStringList& arguments)
{
    ParsedCheckOptions parsed;
    OptionReader reader(arguments);
    while (!reader.atEnd()) {
        // The options read before the problem are returned along with it, so a --format given
        // ahead of the faulty argument is still known to the caller.
        if (std::optional<QString> problem = readOption(reader, parsed.options)) {
            parsed.problem = std::move(problem);
            return parsed;
        }
    }
    parsed.problem = combinationProblem(parsed.options);
    return parsed;
}

QString checkUsage()
{
    // fromLatin1 takes each byte for one character, so both texts must stay plain ASCII; a UTF-8
    // character in them would come out garbled.
    return QString::fromLatin1(kShortUsage);
}

QString checkHelp()
{
    return QString::fromLatin1(kHelp);
}

}  // namespace quorrin::check
