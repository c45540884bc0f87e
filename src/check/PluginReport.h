#pragma once

// What checking servers found, written the ways monitoring engines read it: the plugin line of
// Nagios and Icinga ("QUORRIN <STATE> - <text> | <perfdata>", exit status 0 to 3) and the text
// exposition format of Prometheus (the node exporter's textfile collector). Pure functions.

#include "app/Settings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorrin::check {

// The plugin states; each one's number is the plugin's exit status.
enum class PluginState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
QString stateName(PluginState state);
int exitStatus(PluginState state);

// The more serious of two states. A known fault outweighs an unknown state: CRITICAL, then
// UNKNOWN, then WARNING, then OK.
PluginState worseState(PluginState a, PluginState b);

// One RAID array of a server as the gauges show it, named as the node exporter's md collector
// names its values.
struct MdArrayReport {
    QString device;            // "md0"
    int activeDisks = 0;       // the active count of "[n/m]", else the working members listed
    int failedDisks = 0;       // members marked (F)
    int spareDisks = 0;        // members marked (S) that have not failed
    int requiredDisks = 0;     // the required count of "[n/m]", else the members listed
    QString state;             // "active", "inactive", "recovering", "resync", "check" or "reshape"
    qint64 blocks = -1;        // the size in 1 KiB blocks; -1 when the text did not give it
    qint64 blocksSynced = -1;  // the blocks done by a running action, else blocks
};

// The states of quorrin_md_state, in the order of its samples.
QStringList mdStates();

// What checking one stored server found.
struct ServerReport {
    QString domain;
    PluginState state = PluginState::Unknown;
    QString text;  // what was found, naming the domain; may hold any character (see pluginText)

    bool probed = false;                       // a probe ran: probeSeconds and answered are known
    double probeSeconds = 0;                   // from the client's start to its end
    bool answered = false;                     // the server answered the whole probe
    std::optional<double> uptimeSeconds;       // when answered
    std::optional<double> bootTimeSeconds;     // when answered: the probe's end less the uptime (Unix time)
    std::optional<bool> raidBaselineAccepted;  // for every stored server, answered or not
    std::optional<bool> raidMatchesBaseline;   // when answered; false without a baseline
    std::optional<bool> backupOk;              // when answered and the server reports its backup
    QList<MdArrayReport> arrays;               // when answered: the arrays of its RAID status
    // When answered with a whole health section: its text (check/HealthReader.h), and the
    // thresholds it was judged with, which the performance data names.
    QByteArray healthText;
    app::HealthThresholds healthThresholds;
};

// One value of the performance data.
struct PerfValue {
    QString label;
    double value = 0;
    QString unit;  // "", "s", "ms", "us", "%", "B", "KB", "MB", "TB" or "c"
    int decimals = 0;
    std::optional<double> minimum;
    std::optional<double> maximum;
    QString warning = QString();  // the thresholds in the plugins' range form ("90", "10:"); empty: none
    QString critical = QString();
};

// A text fit for the one-line plugin output: line breaks, tabs and other control characters
// become spaces, and "|", which would begin the performance data, becomes "/".
QString pluginText(const QString& text);

// "'label'=value[unit];warn;crit;min;max" for each value, separated by spaces. A "'" in a label
// is doubled and a "=" becomes "_"; values are plain decimals ([-0-9.] only); a value that is
// not finite is left out.
QString perfData(const QList<PerfValue>& values);

// The uptime and probe time of a report, in that order; the uptime only when it is known. With a
// health section then each filesystem's use in percent (labelled with its mount point, with the
// disk thresholds; its inodes as "<mount point> inodes" when it has a count), the memory
// available in percent (the range form "10:" warns below 10), and the 15-minute load (warning
// above LoadWarnPerCpu times the processors).
QList<PerfValue> reportPerfData(const ServerReport& report);

// "QUORRIN <STATE> - <text>", followed by " | <perfdata>" when there is any.
QString pluginLine(const ServerReport& report);

// The worst state of the reports; UNKNOWN when there are none (a check of nothing proves
// nothing).
PluginState worstState(const QList<ServerReport>& reports);

// The output of a check of every stored server: a summary line in the plugin form with the
// count of each state as performance data, then one line per server, "<STATE> - <text>", in
// the reports' order. Every line ends in a line feed.
QString pluginSummary(const QList<ServerReport>& reports, const QString& storeName);

// A label value of the exposition format: backslash, double quote and line feed escaped, as the
// format says; every other control character is shown as its picture (U+2400 block; a C1 one as
// U+FFFD), since the format has no escape for it and a raw one breaks a reader's line.
QString escapeLabelValue(const QString& value);

// The reports in the text exposition format (version 0.0.4): first quorrin_check_success,
// without labels (1 when the store and the settings could be read, so that the reports are
// complete), then one gauge family after the other, each with its HELP and TYPE lines and one
// sample per server that has the value, labelled with its domain. Then the arrays' families,
// named after the node exporter's md collector with the prefix quorrin_, one sample per array
// labelled with the domain and the device: quorrin_md_disks (one sample for each of the states
// active, failed and spare), quorrin_md_disks_required, quorrin_md_state (1 for the array's
// state, 0 for each other of mdStates()), quorrin_md_blocks and quorrin_md_blocks_synced. Then the
// health families in the node exporter's shapes: quorrin_filesystem_size_bytes,
// quorrin_filesystem_avail_bytes, quorrin_filesystem_files and quorrin_filesystem_files_free
// (labelled with the domain, mountpoint, fstype and device), quorrin_memory_total_bytes,
// quorrin_memory_available_bytes, quorrin_load1, quorrin_load5, quorrin_load15, quorrin_cpus,
// quorrin_systemd_unit_failed (one sample of 1 per failed unit, labelled with it) and
// quorrin_reboot_required (only for servers whose section tells). Ends in a
// line feed. A failure (the reason the store or the settings could not be read) comes first as a
// comment line; ranAt (Unix time) is written as quorrin_check_last_run_timestamp_seconds, so that
// an alert rule can tell a file that is no longer renewed.
QString prometheusExposition(const QList<ServerReport>& reports, bool checked = true,
                             const QString& failure = QString(), std::optional<double> ranAt = std::nullopt);

}  // namespace quorrin::check
