#pragma once

// Reading /proc/mdstat array by array, and the health each array's state means. Pure functions:
// no input, output or state. The reader never fails: a line it does not know is kept where it
// stood and the reading goes on; a text without a single array or personalities line is
// unreadable, and then only the comparison with the baseline speaks of it.
//
// The kernel writes, for each array (md.c, md_seq_show):
//
//   md6 : active raid1 sdc2[2] sdb2[1](F) sda2[0]
//         975585280 blocks super 1.2 [2/1] [U_]
//         [=>...................]  recovery =  8.5% (82935424/975585280) finish=17.1min speed=86738K/sec
//         bitmap: 2/8 pages [8KB], 65536KB chunk
//
// The header names the array, "active" or "inactive", "(read-only)" or "(auto-read-only)", the
// level (none for an inactive array or a container) and the members, each with its slot number
// and its flags: (W) write-mostly, (J) journal, (F) failed, (S) spare, (R) replacement. The
// status line gives the size in blocks, the superblock ("super 1.2", "super external:imsm"),
// the level's own words and, for the levels with redundancy, "[required/active]" and the slot
// map ("[U_]", one U for each working slot). A running action gets a progress line, an action
// that waits a line "resync=PENDING" or "resync=DELAYED", a write-intent bitmap a bitmap line.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quorrin::check {

enum class MdActivity { Active, ReadOnly, AutoReadOnly, Inactive };

enum class MdAction { None, Resync, Recovery, Reshape, Check, Repair };

// From the best to the worst: the order in which the worst array is the server's health.
enum class MdHealth { Healthy, Checking, Syncing, Rebuilding, Degraded, Inactive };

struct MdMember {
    QString device;  // "sdb1", "nvme0n1p2"
    int slot = -1;   // the number in brackets
    bool failed = false;
    bool spare = false;
    bool writeMostly = false;
    bool journal = false;
    bool replacement = false;
};

struct MdArray {
    QString device;  // "md0", "md127", "md_d0"
    MdActivity activity = MdActivity::Active;
    QString level;  // "raid1", "linear", "multipath"...; empty for an inactive array or a container
    QList<MdMember> members;
    qint64 blocks = -1;                // the size in 1 KiB blocks; -1 when no status line was read
    QString superblock;                // "1.2", "external:imsm", "external:/md127/0"; empty for 0.90
    int required = -1;                 // n of "[n/m]", else the members listed (not spares or journals)
    int active = -1;                   // m of "[n/m]", else the listed members that have not failed;
                                       // for an inactive array the members without (F) or (S)
    bool counted = false;              // required and active were counted from the members: no "[n/m]"
    QString slotMap;                   // "UU_" of "[UU_]"; empty when the level has none
    MdAction action = MdAction::None;  // the action in progress
    double percent = -1;               // its progress, as printed ("8.5")
    qint64 actionDone = -1;            // the blocks it has done and has to do, "(done/total)"
    qint64 actionTotal = -1;
    QString finish;                     // "17.1min"
    QString speed;                      // "86738K/sec"
    MdAction waiting = MdAction::None;  // an action that waits: "resync=PENDING", "resync=DELAYED"
    bool delayed = false;               // it waits for another array ("DELAYED"), not to start
    QString bitmap;                     // the bitmap line without its indent; empty without one
    QStringList unknownLines;           // lines of this array the reader does not know

    // A container of external metadata ("super external:imsm" or "ddf"): it holds the member
    // disks of the arrays inside it, all spares, and is inactive by its nature.
    bool isContainer() const;
    int failedMembers() const;
    int spareMembers() const;
};

struct MdStatus {
    bool readable = false;      // a personalities line or at least one array was found
    bool complete = false;      // the closing "unused devices:" line was read
    QStringList personalities;  // "raid1", "raid6"... of "Personalities : [raid1] [raid6]"
    QList<MdArray> arrays;      // in the text's order
    QStringList unknownLines;   // lines outside any array that the reader does not know
};

// Reads a RAID status text as /proc/mdstat prints it. Linear in the text's length.
MdStatus readMdstat(QStringView text);

// The health of one array:
// - inactive: an inactive array that is not a container;
// - degraded: fewer active members than required, a failed member still listed, or a reshape
//   short of a disk;
// - rebuilding: a recovery onto a member runs;
// - syncing: a resync of a whole array runs or waits;
// - checking: a check or repair of a whole array runs (a healthy array, busy);
// - healthy: everything else, an inactive container included.
MdHealth arrayHealth(const MdArray& array);

// The worst health of the arrays; healthy without arrays.
MdHealth serverHealth(const MdStatus& status);

// Degraded, rebuilding or inactive: a state that must not read as clean.
bool isFault(MdHealth health);

// The word for a health ("healthy", "checking", "syncing", "rebuilding", "degraded",
// "inactive") and for an action ("resync", "recovery", "reshape", "check", "repair"; empty for none).
QString healthWord(MdHealth health);
QString actionWord(MdAction action);

// One line for a person about one array: "md6 raid1: degraded, 1 of 2 disks, sdb2 failed,
// recovery 8.5 %, about 17 min left".
QString describeArray(const MdArray& array);

// The lines of the arrays that are not healthy, one each, in the text's order.
QStringList unhealthyArrayLines(const MdStatus& status);

// All arrays on one line, as a healthy server is described: "md0 raid1 2/2, md1 raid1 2/2".
QString arraysSummary(const MdStatus& status);

// The arrays that are not healthy, each in a few words, for an alert's reason or a plugin's
// text: "md0 degraded, sdb1 failed; md1 rebuilding, recovery 8.5 %". Empty when all are healthy.
QString unhealthyArraysReason(const MdStatus& status);

}  // namespace quorrin::check
