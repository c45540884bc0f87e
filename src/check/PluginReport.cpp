/*
 * Turns server check results into text for two kinds of monitoring reader: one-line plugin output
 * with performance data, and the Prometheus exposition format. On the plugin side, reportPerfData
 * collects a report's numbers, perfData formats them, and pluginLine joins them to the state and
 * text; pluginSummary does the same over a list of reports, using worstState for its headline. On
 * the Prometheus side, prometheusExposition writes its own table of gauges and then appends the
 * array and health families. Both sides read a report's raw health text through readHealthText and
 * treat a missing or negative number as unknown, so it is left out instead of being shown as 0.
 * Free text goes through pluginText or escapeLabelValue first, because a stray separator or line
 * break would change how a line is read.
 */
#include "check/PluginReport.h"

#include "check/HealthReader.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <functional>

namespace quorrin::check {

// mdExposition writes one quorrin_md_state sample for each entry and sets 1 where the array's
// state equals it. An array whose state is not listed here would therefore read 0 in all of them.
QStringList mdStates()
{
    return {QStringLiteral("active"), QStringLiteral("inactive"), QStringLiteral("recovering"),
            QStringLiteral("resync"), QStringLiteral("check"),    QStringLiteral("reshape")};
}

QString stateName(PluginState state)
{
    switch (state) {
    case PluginState::Ok: return QStringLiteral("OK");
    case PluginState::Warning: return QStringLiteral("WARNING");
    case PluginState::Critical: return QStringLiteral("CRITICAL");
    case PluginState::Unknown: return QStringLiteral("UNKNOWN");
    }
    // Reached only when the value matches no enumerator, for example after a cast from an int.
    return QStringLiteral("UNKNOWN");
}

// The number serves three ends: the process exit status, the index into the counts of
// pluginSummary, and the sample of quorrin_check_state. Renumbering the enum changes all three.
int exitStatus(PluginState state)
{
    return static_cast<int>(state);
}

namespace {

// The rank differs from the exit status on purpose: Critical exits with 2 and Unknown with 3, but
// here Critical ranks 3 and Unknown 2. Comparing the enum values directly would let an unknown
// state hide a known fault.
int severity(PluginState state)
{
    switch (state) {
    case PluginState::Ok: return 0;
    case PluginState::Warning: return 1;
    case PluginState::Unknown: return 2;
    case PluginState::Critical: return 3;
    }
    return 2;
}

// A plain decimal number: digits, at most one ".", a leading "-"; never an exponent.
QString plainNumber(double value, int decimals)
{
    // Negative zero compares equal to zero, so this assignment replaces it with the positive one.
    if (value == 0)
        value = 0;  // no "-0"
    // The 'f' format rules out an exponent, and QString::number uses the C locale, so the decimal
    // sign is a point whatever the system's language.
    return QString::number(value, 'f', decimals);
}

}  // namespace

PluginState worseState(PluginState a, PluginState b)
{
    // On equal rank the first argument is returned. For Unknown and Critical the ranks are 2 and
    // 3, so Critical wins in either order of the arguments.
    return severity(b) > severity(a) ? b : a;
}

QString pluginText(const QString& text)
{
    QString line;
    // Each character is replaced by exactly one other or kept, so the result has the length of the
    // input.
    line.reserve(text.size());
    for (const QChar c : text) {
        // The line and paragraph separators are tested by name because Unicode puts them in
        // categories of their own, not among the control characters.
        if (c == u'|')
            line += u'/';
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            line += u' ';
        else
            line += c;
    }
    return line;
}

QString perfData(const QList<PerfValue>& values)
{
    QStringList parts;
    for (const PerfValue& value : values) {
        // "nan" or "inf" is not a plain decimal, so such a value drops its whole entry, label
        // included.
        if (!std::isfinite(value.value))
            continue;
        QString label = pluginText(value.label);
        // The label ends at its closing quote and is followed by "=", so both characters are
        // changed inside it: "it's a=b" becomes 'it''s a_b' in the output.
        label.replace(u'=', u'_');
        label.replace(QStringLiteral("'"), QStringLiteral("''"));
        // A limit that is unset or not finite gives an empty field, which keeps its place between
        // the semicolons.
        const auto bound = [&value](const std::optional<double>& limit) {
            if (!limit || !std::isfinite(*limit))
                return QString();
            // A whole limit is written without decimals even when the value has some: with one
            // decimal, 100.0 gives "100" but 0.5 gives "0.5".
            return plainNumber(*limit, *limit == std::floor(*limit) ? 0 : value.decimals);
        };
        // All fields go into one arg() call, which substitutes them in a single pass. With chained
        // calls, a "%2" inside a label such as a mount point would be taken for a placeholder.
        QString part = QStringLiteral("'%1'=%2%3;%4;%5;%6;%7")
                           .arg(label, plainNumber(value.value, value.decimals), value.unit, value.warning,
                                value.critical, bound(value.minimum), bound(value.maximum));
        // Fields are known by position, so only trailing semicolons may go. An uptime of 42 with a
        // minimum of 0 is built as 'uptime'=42s;;;0; and ends as 'uptime'=42s;;;0, where the two
        // empty thresholds stay.
        while (part.endsWith(u';'))  // the fields left empty at the end are left out
            part.chop(1);
        parts << part;
    }
    // With no usable value this is an empty string, which pluginLine takes as the sign to leave
    // out the "|".
    return parts.join(u' ');
}

QList<PerfValue> reportPerfData(const ServerReport& report)
{
    QList<PerfValue> values;
    // This tests whether the optional holds a value, not the value itself, so an uptime of 0 is
    // still written.
    if (report.uptimeSeconds)
        values << PerfValue{QStringLiteral("uptime"), *report.uptimeSeconds, QStringLiteral("s"), 0, 0.0, {}};
    // probeSeconds is 0 by default; without this test a server that was never probed would show a
    // probe time of 0.
    if (report.probed)
        values << PerfValue{QStringLiteral("probe_time"), report.probeSeconds, QStringLiteral("s"), 3, 0.0, {}};
    if (report.healthText.isEmpty())
        return values;
    const HealthSection health = readHealthText(report.healthText);
    const app::HealthThresholds& limits = report.healthThresholds;
    // The same two disk limits serve for space and for inodes, so their text is made once ahead of
    // the loop.
    const QString diskWarning = QString::number(limits.diskWarnPercent);
    const QString diskCritical = QString::number(limits.diskCriticalPercent);
    for (const Filesystem& filesystem : health.filesystems) {
        // A negative percentage means there is no figure, while 0 is a real reading and is kept.
        // Space and inodes are tested apart, so a filesystem may give one entry, both or none.
        if (filesystem.usedPercent >= 0)
            values << PerfValue{
                filesystem.mountPoint, double(filesystem.usedPercent), QStringLiteral("%"), 0, 0.0, 100.0, diskWarning,
                diskCritical};
        if (filesystem.filesUsedPercent >= 0)
            values << PerfValue{filesystem.mountPoint + QStringLiteral(" inodes"),
                                double(filesystem.filesUsedPercent),
                                QStringLiteral("%"),
                                0,
                                0.0,
                                100.0,
                                diskWarning,
                                diskCritical};
    }
    // The total must be above zero because it is the divisor. With 2 GiB available of 8 GiB the
    // value is 100 * 2 / 8, written as 25.0%.
    if (health.memTotalBytes > 0 && health.memAvailableBytes >= 0)
        values << PerfValue{QStringLiteral("memory_available"),
                            100.0 * double(health.memAvailableBytes) / double(health.memTotalBytes),
                            QStringLiteral("%"),
                            1,
                            0.0,
                            100.0,
                            QStringLiteral("%1:").arg(limits.memoryWarnPercent),
                            QStringLiteral("%1:").arg(limits.memoryCriticalPercent)};
    // The warning limit grows with the number of processors; a count of 0 or less is taken as 1,
    // so the limit does not drop to zero. With 2.0 per processor and 4 processors, a load of 1.25
    // is written as 'load15'=1.25;8.0;;0, with no critical limit.
    if (health.load15 >= 0)
        values << PerfValue{QStringLiteral("load15"),
                            health.load15,
                            QString(),
                            2,
                            0.0,
                            {},
                            plainNumber(limits.loadWarnPerCpu * (health.cpus > 0 ? health.cpus : 1), 1)};
    return values;
}

QString pluginLine(const ServerReport& report)
{
    // pluginText has replaced any "|" in the text, so the one added below is the first on the line
    // and marks where the performance data begins.
    QString line = QStringLiteral("QUORRIN %1 - %2").arg(stateName(report.state), pluginText(report.text));
    const QString perf = perfData(reportPerfData(report));
    if (!perf.isEmpty())
        line += QStringLiteral(" | ") + perf;
    return line;
}

PluginState worstState(const QList<ServerReport>& reports)
{
    if (reports.isEmpty())
        return PluginState::Unknown;
    // Ok has the lowest rank, so any other state replaces it. The empty list has to return before
    // this point, or it would come out as Ok.
    PluginState worst = PluginState::Ok;
    for (const ServerReport& report : reports)
        worst = worseState(worst, report.state);
    return worst;
}

QString pluginSummary(const QList<ServerReport>& reports, const QString& storeName)
{
    const PluginState worst = worstState(reports);
    // An empty store gets a single line without counts or performance data; worst is Unknown here,
    // as worstState gives for an empty list.
    if (reports.isEmpty())
        return QStringLiteral("QUORRIN %1 - the server store %2 holds no server\n")
            .arg(stateName(worst), pluginText(storeName));

    // This order fixes the order of the counts, both in the text and in the performance data.
    constexpr std::array kStates{PluginState::Ok, PluginState::Warning, PluginState::Critical, PluginState::Unknown};
    // Indexed by exit status, so the four slots depend on the states being numbered 0 to 3.
    std::array<int, 4> counts{};
    for (const ServerReport& report : reports)
        ++counts[std::size_t(exitStatus(report.state))];
    QStringList countTexts;
    QList<PerfValue> values{PerfValue{QStringLiteral("servers"), double(reports.size()), QString(), 0, 0.0, {}}};
    // States with a count of 0 are written too, so the set of values stays the same from run to
    // run. Two OK servers and one CRITICAL give "2 OK, 0 WARNING, 1 CRITICAL, 0 UNKNOWN" and
    // entries such as 'ok'=2;;;0;3, where 3 is the number of servers.
    for (const PluginState state : kStates) {
        const int count = counts[std::size_t(exitStatus(state))];
        countTexts << QStringLiteral("%1 %2").arg(count).arg(stateName(state));
        values << PerfValue{stateName(state).toLower(), double(count), QString(), 0, 0.0, double(reports.size())};
    }
    QString text = QStringLiteral("QUORRIN %1 - %2 servers: %3 | %4\n")
                       .arg(stateName(worst))
                       .arg(reports.size())
                       .arg(countTexts.join(QStringLiteral(", ")), perfData(values));
    // pluginText keeps each report on one line, so the summary is followed by exactly as many
    // lines as there are reports.
    for (const ServerReport& report : reports)
        text += QStringLiteral("%1 - %2\n").arg(stateName(report.state), pluginText(report.text));
    return text;
}

QString escapeLabelValue(const QString& value)
{
    QString escaped;
    // Only a starting size: an escaped backslash, quote or line feed takes two characters, so the
    // string may grow past it.
    escaped.reserve(value.size());
    for (const QChar c : value) {
        // The line feed must be tested before the range below 0x20, or it would become a picture
        // instead of the escape \n. Because the input is walked once, the backslashes added here
        // are not escaped again. DEL lies outside the range that maps by adding 0x2400, so it has
        // its own case; a tab, 0x09, falls inside it and becomes U+2409.
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'"')
            escaped += QStringLiteral("\\\"");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c.unicode() < 0x20)
            escaped += QChar(0x2400 + c.unicode());  // its control picture: a tab reads "␉"
        else if (c.unicode() == 0x7f)
            escaped += QChar(0x2421);
        else if (c.category() == QChar::Other_Control)
            escaped += QChar(0xfffd);
        else
            escaped += c;
    }
    return escaped;
}

namespace {

// A sample value as the format reads it (Go's float syntax).
QString sampleValue(double value, int decimals)
{
    // NaN and the infinities are dealt with first because the format has its own spellings for
    // them; perfData drops such values instead.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    // From here on, 17 significant digits are written, enough to read back the same double, and an
    // exponent is allowed: 1e20 becomes "1e+20". Smaller values keep the fixed number of decimals.
    if (std::fabs(value) >= 1e15)
        return QString::number(value, 'g', 17);
    return plainNumber(value, decimals);
}

// One row of the table in prometheusExposition. An empty result from value means that the report
// gets no sample in this family, which a reader can tell apart from a 0.
struct Gauge {
    const char* name;
    const char* help;
    int decimals;
    std::function<std::optional<double>(const ServerReport&)> value;
};

// Keeps three cases apart: unset stays unset and writes no sample, false becomes 0 and true
// becomes 1.
std::optional<double> flag(const std::optional<bool>& value)
{
    if (!value)
        return std::nullopt;
    return *value ? 1.0 : 0.0;
}

// One family of the arrays' gauges: HELP, TYPE and a sample for each array of every report,
// labelled with the domain, the device and, when `states` is given, each state in turn.
struct MdGauge {
    const char* name;
    const char* help;
    // When empty, the family has one sample per array without a state label, and value is called
    // with an empty state.
    QStringList states;
    std::function<std::optional<double>(const MdArrayReport&, const QString& state)> value;
};

QString mdExposition(const QList<ServerReport>& reports)
{
    const QList<MdGauge> gauges{
        {"quorrin_md_disks",
         "Disks of the md array by their state: active, failed (F) or spare (S).",
         {QStringLiteral("active"), QStringLiteral("failed"), QStringLiteral("spare")},
         [](const MdArrayReport& a, const QString& state) {
             // The last branch stands for "spare", since the list above passes only these three
             // words. A fourth state added there would be given the spare count unless it gets a
             // branch here.
             return std::optional<double>(state == u"active"       ? a.activeDisks
                                              : state == u"failed" ? a.failedDisks
                                                                   : a.spareDisks);
         }},
        {"quorrin_md_disks_required",
         "Disks the md array needs to be whole.",
         {},
         [](const MdArrayReport& a, const QString&) { return std::optional<double>(a.requiredDisks); }},
        {"quorrin_md_state", "State of the md array: 1 for its state, 0 for the others.", mdStates(),
         [](const MdArrayReport& a, const QString& state) { return std::optional<double>(a.state == state ? 1 : 0); }},
        {"quorrin_md_blocks",
         "Size of the md array in 1 KiB blocks.",
         {},
         [](const MdArrayReport& a, const QString&) {
             // A negative size means unknown and gives no sample; 0 is written.
             return a.blocks >= 0 ? std::optional<double>(double(a.blocks)) : std::nullopt;
         }},
        {"quorrin_md_blocks_synced",
         "Blocks of the md array that a running resync, recovery, reshape or check has done; the size when none runs.",
         {},
         [](const MdArrayReport& a, const QString&) {
             return a.blocksSynced >= 0 ? std::optional<double>(double(a.blocksSynced)) : std::nullopt;
         }},
    };
    QString text;
    // The families form the outer loop because the format wants all samples of a family together
    // under its HELP and TYPE lines. Those two lines are written even when no report has an array.
    for (const MdGauge& gauge : gauges) {
        const QString name = QString::fromLatin1(gauge.name);
        text += QStringLiteral("# HELP %1 %2\n").arg(name, QString::fromLatin1(gauge.help));
        text += QStringLiteral("# TYPE %1 gauge\n").arg(name);
        for (const ServerReport& report : reports) {
            for (const MdArrayReport& array : report.arrays) {
                const QString labels = QStringLiteral("domain=\"%1\",device=\"%2\"")
                                           .arg(escapeLabelValue(report.domain), escapeLabelValue(array.device));
                // A list holding one empty string makes the loop below run once for a family
                // without states, where an empty list would skip the array.
                const QStringList states = gauge.states.isEmpty() ? QStringList{QString()} : gauge.states;
                for (const QString& state : states) {
                    const std::optional<double> value = gauge.value(array, state);
                    if (!value)
                        continue;
                    const QString stateLabel = state.isEmpty() ? QString() : QStringLiteral(",state=\"%1\"").arg(state);
                    // The pieces are substituted in one call, so a "%" in a domain or device name
                    // does no harm. A result looks like
                    // quorrin_md_disks{domain="d",device="md0",state="failed"} 1.
                    text += QStringLiteral("%1{%2%3} %4\n").arg(name, labels, stateLabel, sampleValue(*value, 0));
                }
            }
        }
    }
    return text;
}

// The health families: HELP, TYPE and the samples of every report with a health section.
QString healthExposition(const QList<ServerReport>& reports)
{
    // Each health text is parsed once here and reused by every family below. The pointers refer to
    // elements of reports, so the list must stay unchanged while this function runs.
    QList<std::pair<const ServerReport*, HealthSection>> sections;
    for (const ServerReport& report : reports) {
        if (!report.healthText.isEmpty())
            sections.append({&report, readHealthText(report.healthText)});
    }
    QString text;
    // Must be called once per family and before its samples, as it writes the header that the
    // samples belong under.
    const auto family = [&](const char* name, const char* help) {
        text += QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n").arg(QLatin1String(name), QLatin1String(help));
    };
    const auto domainLabel = [](const ServerReport& report) {
        return QStringLiteral("domain=\"%1\"").arg(escapeLabelValue(report.domain));
    };
    // The member pointer chooses which number of Filesystem is written, so the four filesystem
    // families share their labels and the rule that a negative number is left out.
    const auto filesystems = [&](const char* name, const char* help, qint64 Filesystem::*field) {
        family(name, help);
        for (const auto& [report, section] : sections) {
            for (const Filesystem& filesystem : section.filesystems) {
                if (filesystem.*field < 0)
                    continue;
                text += QStringLiteral("%1{%2,mountpoint=\"%3\",fstype=\"%4\",device=\"%5\"} %6\n")
                            .arg(QLatin1String(name), domainLabel(*report), escapeLabelValue(filesystem.mountPoint),
                                 escapeLabelValue(filesystem.type), escapeLabelValue(filesystem.device),
                                 sampleValue(double(filesystem.*field), 0));
            }
        }
    };
    filesystems("quorrin_filesystem_size_bytes", "Size of the filesystem in bytes, as df reports it.",
                &Filesystem::sizeBytes);
    filesystems("quorrin_filesystem_avail_bytes", "Bytes of the filesystem available to users other than root.",
                &Filesystem::availBytes);
    filesystems("quorrin_filesystem_files", "Inodes of the filesystem.", &Filesystem::files);
    filesystems("quorrin_filesystem_files_free", "Free inodes of the filesystem.", &Filesystem::filesFree);
    const auto perServer = [&](const char* name, const char* help, int decimals,
                               const std::function<double(const HealthSection&)>& value) {
        family(name, help);
        for (const auto& [report, section] : sections) {
            const double sample = value(section);
            // Negative stands for unknown, as with the filesystems. The header is already written
            // by then, so a family may end up with no samples.
            if (sample >= 0)
                text += QStringLiteral("%1{%2} %3\n")
                            .arg(QLatin1String(name), domainLabel(*report), sampleValue(sample, decimals));
        }
    };
    perServer("quorrin_memory_total_bytes", "Memory of the server in bytes (MemTotal).", 0,
              [](const HealthSection& s) { return double(s.memTotalBytes); });
    perServer("quorrin_memory_available_bytes", "Memory available for new work in bytes (MemAvailable).", 0,
              [](const HealthSection& s) { return double(s.memAvailableBytes); });
    perServer("quorrin_load1", "Load average of the last minute.", 2, [](const HealthSection& s) { return s.load1; });
    perServer("quorrin_load5", "Load average of the last 5 minutes.", 2,
              [](const HealthSection& s) { return s.load5; });
    perServer("quorrin_load15", "Load average of the last 15 minutes.", 2,
              [](const HealthSection& s) { return s.load15; });
    perServer("quorrin_cpus", "Processors online.", 0, [](const HealthSection& s) { return double(s.cpus); });
    // Only failed units appear, with the value 1. A unit that recovers loses its sample instead of
    // turning to 0, so an alert on it has to work with the sample's absence.
    family("quorrin_systemd_unit_failed", "A systemd unit of the server that has failed (1).");
    for (const auto& [report, section] : sections) {
        for (const QString& unit : section.failedUnits)
            text += QStringLiteral("quorrin_systemd_unit_failed{%1,unit=\"%2\"} 1\n")
                        .arg(domainLabel(*report), escapeLabelValue(unit));
    }
    // Both results pass perServer's test for negative values, so each report that has a health
    // section gets a sample.
    perServer("quorrin_reboot_required", "Whether an update asked for a reboot (/var/run/reboot-required): 1 or 0.", 0,
              [](const HealthSection& s) { return s.rebootRequired ? 1.0 : 0.0; });
    return text;
}

}  // namespace

QString prometheusExposition(const QList<ServerReport>& reports, bool checked, const QString& failure,
                             std::optional<double> ranAt)
{
    // The order of the rows is the order of the output. Rows that depend on a probe return an
    // empty value when there was none, so quorrin_server_up is absent, not 0, for a server that
    // was not probed.
    const QList<Gauge> gauges{
        {"quorrin_check_state", "State of the server's check: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.", 0,
         [](const ServerReport& r) { return std::optional<double>(exitStatus(r.state)); }},
        {"quorrin_server_up", "Whether the server answered the status probe (1) or not (0).", 0,
         [](const ServerReport& r) { return r.probed ? std::optional<double>(r.answered ? 1 : 0) : std::nullopt; }},
        {"quorrin_raid_baseline_accepted", "Whether a RAID baseline is accepted for the server (1) or not (0).", 0,
         [](const ServerReport& r) { return flag(r.raidBaselineAccepted); }},
        {"quorrin_raid_matches_baseline",
         "Whether the server's RAID status equals its accepted baseline (1) or not (0, also without a baseline).", 0,
         [](const ServerReport& r) { return flag(r.raidMatchesBaseline); }},
        {"quorrin_backup_ok",
         "Whether the server's backup report says success (1) or failure (0); absent when it "
         "reports none.",
         0, [](const ServerReport& r) { return flag(r.backupOk); }},
        {"quorrin_uptime_seconds", "Uptime the server reported, in seconds.", 0,
         [](const ServerReport& r) { return r.uptimeSeconds; }},
        {"quorrin_boot_time_seconds",
         "Time the server booted, in seconds since the Unix epoch: the end of the probe less the uptime it "
         "reported.",
         0, [](const ServerReport& r) { return r.bootTimeSeconds; }},
        {"quorrin_probe_duration_seconds", "Time the status probe took, in seconds.", 3,
         [](const ServerReport& r) { return r.probed ? std::optional<double>(r.probeSeconds) : std::nullopt; }},
    };
    QString text;
    // A line break in the reason would end the comment and leave the rest to be read as a sample.
    // pluginText turns breaks into spaces and simplified() merges runs of them and trims the ends.
    if (!failure.isEmpty())
        text += QStringLiteral("# quorrin-check failed: %1\n").arg(pluginText(failure).simplified());
    // Written on every call, even with no reports, so a reader can tell a failed check from an
    // empty store.
    text += QStringLiteral("# HELP quorrin_check_success Whether the server store and the settings file "
                           "could be read (1) or not (0).\n"
                           "# TYPE quorrin_check_success gauge\n"
                           "quorrin_check_success %1\n")
                .arg(checked ? 1 : 0);
    if (ranAt)
        text += QStringLiteral("# HELP quorrin_check_last_run_timestamp_seconds When this check ran, in seconds "
                               "since the Unix epoch.\n"
                               "# TYPE quorrin_check_last_run_timestamp_seconds gauge\n"
                               "quorrin_check_last_run_timestamp_seconds %1\n")
                    .arg(sampleValue(*ranAt, 0));
    for (const Gauge& gauge : gauges) {
        const QString name = QString::fromLatin1(gauge.name);
        text += QStringLiteral("# HELP %1 %2\n").arg(name, QString::fromLatin1(gauge.help));
        text += QStringLiteral("# TYPE %1 gauge\n").arg(name);
        for (const ServerReport& report : reports) {
            const std::optional<double> value = gauge.value(report);
            // The HELP and TYPE lines above stay even if no report has a value for this gauge.
            if (value)
                text += QStringLiteral("%1{domain=\"%2\"} %3\n")
                            .arg(name, escapeLabelValue(report.domain), sampleValue(*value, gauge.decimals));
        }
    }
    text += mdExposition(reports);
    text += healthExposition(reports);
    return text;
}

}  // namespace quorrin::check
