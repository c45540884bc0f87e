#pragma once

// The judgement of one server's probe, the same for every program that checks servers: whether
// the server answered, its uptime and backup as the probe reported them, and whether its RAID
// status equals the baseline the administrator accepted. Pure functions, except the baseline
// write, which goes through the cursor it is given.

#include "check/HealthReader.h"
#include "check/MdstatReader.h"
#include "check/ProbeParser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorrin::store {
class ServerCursor;
}

namespace quorrin::check {

enum class RaidVerdict { Clean, Dirty };

// What one status probe says about a server.
struct StatusJudgement {
    bool answered = false;
    ProbeResult result;       // the probe's parts; empty when the server did not answer
    BackupEvaluation backup;  // the backup report's verdict; NotAvailable without an answer
    QByteArray mdstatBytes;   // result.MdstatText as the bytes the server sent
    bool raidWhole = true;    // false: the RAID status did not arrive whole and is not judged
    HealthSection health;     // the health section; not present without the health checks
};

// Judges a status probe's capture; std::nullopt means the server gave no answer.
StatusJudgement judgeStatusCapture(const std::optional<QByteArray>& captured);

// The RAID text of a raw capture (a RAID probe's whole output).
QString raidText(const QByteArray& captured);

// The RAID status part of a raw status capture, cut where ParseProbeOutput cuts MdstatText: from
// the first capital P after the uptime line to the end (the health marker's line, when the capture
// holds one), as the bytes they came as.
QByteArray mdstatBytes(const QByteArray& captured);

// Clean when a baseline is accepted and the RAID text equals it once two parts of /proc/mdstat
// that change on a healthy array are left out of both:
// - on a line that begins with "bitmap:" (after its indent), the two page counts before "pages"
//   and the size in brackets after it ("bitmap: 5/7 pages [20KB], 65536KB chunk": pages of the
//   write-intent bitmap held in memory, which rise and fall with writes);
// - the progress line of a running consistency check ("[==>....]  check = 12.6% (...)
//   finish=... speed=..."), the kind that only reads and compares.
// Everything else stays exactly as reported: membership, "[n/m]", "[UU]", failed devices, and
// the progress of a resync, recovery or reshape, which are alarms. A server without a baseline
// is never Clean. Compares line by line, using no memory beyond one line of each, however long
// the texts. The baseline itself stays the exact text that was accepted.
RaidVerdict judgeRaid(const QString& mdstatText, const QString& baseline);
// The same for the texts as bytes: the RAID status as it came and the baseline as stored, with
// the same volatile parts left out. A byte that is not UTF-8 equals only itself.
RaidVerdict judgeRaid(const QByteArray& mdstat, const QByteArray& baseline);

// The RAID verdict of a server: the baseline comparison and the arrays' health side by side.
// Clean only when the text matches the accepted baseline (judgeRaid) and no array is degraded,
// rebuilding or inactive: a baseline accepted while an array was already degraded tells only that
// nothing has changed since, not that the arrays are whole. A text the reader cannot read leaves
// the comparison alone to decide.
struct RaidJudgement {
    RaidVerdict verdict = RaidVerdict::Dirty;
    bool hasBaseline = false;  // a baseline was accepted
    bool matchesBaseline = false;
    MdStatus arrays;
    MdHealth health = MdHealth::Healthy;  // the worst array's
};
RaidJudgement judgeRaidStatus(const QByteArray& mdstat, const QByteArray& baseline);
// The same with the arrays of the RAID status read already (readMdstat of its text): a status is
// read once, and judged again only against a baseline stored since.
RaidJudgement judgeRaidStatus(const QByteArray& mdstat, const QByteArray& baseline, MdStatus arrays);

// How a RAID text differs from its baseline, line by line, compared as judgeRaid compares. A
// text or baseline of more than 10,000 lines (far beyond any real /proc/mdstat) is judged, but
// its lines are not listed: `unlisted` then tells that they differ, and the line counts how long
// the two are.
struct RaidDifference {
    bool noBaseline = false;
    QStringList removed;  // lines of the baseline that are gone, as they were accepted
    QStringList added;    // lines of the RAID text that the baseline does not have, as reported
    bool unlisted = false;
    qsizetype textLines = 0;  // lines of the RAID text and of the baseline (with a baseline)
    qsizetype baselineLines = 0;
    bool differs() const { return noBaseline || unlisted || !removed.isEmpty() || !added.isEmpty(); }
};
RaidDifference raidDifference(const QString& mdstatText, const QString& baseline);

// A short text for a person that tells a difference: a few removed and added lines, each
// trimmed and cut short, and how many more there are. Empty when nothing differs.
QString describeRaidDifference(const RaidDifference& difference);

// A text for one line of a message: every run of white space (line feeds too) one space, no
// space at either end, and at most `longest` characters, the last of them "…" when it was cut.
// Reads no more of the text than it needs, however long it is.
QString oneLineText(const QString& text, qsizetype longest);

// The administrator accepted text as the RAID baseline of the server with this domain: stores
// it through the cursor. False when no stored record has the domain any more (nothing is
// written then). Store failures pass on as StoreError.
bool storeBaseline(store::ServerCursor& cursor, const QString& domain, const QString& text);
// The same for the RAID status as the bytes it came as, which are stored unchanged.
bool storeBaseline(store::ServerCursor& cursor, const QString& domain, const QByteArray& text);

}  // namespace quorrin::check
