#pragma once

// Taking the status probe's captured output apart. Pure functions: no input, output or state.

#include <QString>

namespace quorrin::remote {

struct ProbeResult {
    QString UptimeText;     // the text before the first line feed
    QString UptimeDisplay;  // FormatUptime(UptimeText)
    QString BackupStatus;   // first line of the backup part
    QString BackupTime;     // rest of the backup part, or "Time Unknown"
    QString MdstatText;     // from the first capital P after the uptime line to the end; may be empty
};

enum class BackupVerdict { NotAvailable, Failed, Succeeded };

struct BackupEvaluation {
    BackupVerdict verdict = BackupVerdict::NotAvailable;
    QString cellText;  // "N/A" or the backup time text
};

ProbeResult ParseProbeOutput(const QString& captured);
QString FormatUptime(const QString& uptimeText);
BackupEvaluation EvaluateBackup(const QString& backupStatus, const QString& backupTime);
double LeadingNumber(const QString& text);

}  // namespace quorrin::remote
