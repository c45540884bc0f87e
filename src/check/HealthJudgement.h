#pragma once

// The judgement of a server's health section with the thresholds of the settings. Pure functions.
//
// A filesystem, or its inodes, at least DiskWarnPercent used is a warning, at least
// DiskCriticalPercent critical; memory available below MemoryWarnPercent of the total a
// warning, below MemoryCriticalPercent critical; the 15-minute load above LoadWarnPerCpu per
// processor a warning; any failed unit a warning; a pending reboot a warning. A section that did
// not arrive whole is not judged (as a cut RAID status is not).

#include "app/Settings.h"
#include "check/HealthReader.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorrin::check {

// From the best to the worst.
enum class HealthState { Ok, Warning, Critical };

enum class HealthTopic { Disk, Inodes, Memory, Units, Load, Reboot };

struct HealthFinding {
    HealthState state = HealthState::Ok;
    HealthTopic topic = HealthTopic::Disk;
    QString subject;   // the mount point for a filesystem; empty for the others
    double value = 0;  // the percentage used, the memory available in percent, the load
    QString cellText;  // a few characters: "/var 94 %", "memory 3 %", "load 7.9", "2 failed units", "reboot"
    QString reason;    // "/var 94 % (warning at 90 %)"
};

// One line of the description, in its place among the others: a filesystem's is worded only
// when the description is asked for, so a server with hundreds of them costs little per probe.
struct HealthLine {
    HealthState state = HealthState::Ok;
    qsizetype filesystem = -1;  // its index in HealthJudgement::filesystems; -1: the text
    QString text;
};

struct HealthJudgement {
    bool judged = false;  // a whole section was read
    HealthState state = HealthState::Ok;
    QList<HealthFinding> findings;  // the warnings and critical findings, the worst first
    QList<HealthLine> order;        // every part, the worst first
    QList<Filesystem> filesystems;  // the section's

    // Every part in words for the description, the worst first.
    QStringList lines() const;

    // "OK", or the worst finding's cell text; empty when nothing was judged.
    QString cellText() const;
    // The lines, one a line; plain text (mount points, units and packages come from the server).
    QString description() const;
    // The worst finding's reason, or "healthy"; with the other findings' count when there are more.
    QString reason() const;
};

HealthJudgement judgeHealth(const HealthSection& section, const app::HealthThresholds& thresholds);

// "ok", "warning", "critical".
QString healthStateName(HealthState state);

}  // namespace quorrin::check
