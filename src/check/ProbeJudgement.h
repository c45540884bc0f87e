#pragma once

// The judgement of one server's probe, the same for every program that checks servers: whether
// the server answered, its uptime and backup as the probe reported them, and whether its RAID
// status equals the baseline the administrator accepted. Pure functions, except the baseline
// write, which goes through the cursor it is given.

#include "remote/ProbeParser.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorrin::store {
class ServerCursor;
}

namespace quorrin::check {

enum class RaidVerdict { Clean, Dirty };

// What one status probe says about a server.
struct StatusJudgement {
    bool answered = false;
    remote::ProbeResult result;       // the probe's parts; empty when the server did not answer
    remote::BackupEvaluation backup;  // the backup report's verdict; NotAvailable without an answer
    QByteArray mdstatBytes;           // result.MdstatText as the bytes the server sent
};

// Judges a status probe's capture; std::nullopt means the server gave no answer.
StatusJudgement judgeStatusCapture(const std::optional<QByteArray>& captured);

// The RAID text of a raw capture (a RAID probe's whole output).
QString raidText(const QByteArray& captured);

// The RAID status part of a raw status capture, cut where ParseProbeOutput cuts MdstatText: from
// the first capital P after the uptime line to the end, as the bytes they came as.
QByteArray mdstatBytes(const QByteArray& captured);

// Clean when a baseline is accepted and the RAID text equals it; a server without a baseline
// is never Clean.
RaidVerdict judgeRaid(const QString& mdstatText, const QString& baseline);
// The same for the texts as bytes: the RAID status as it came and the baseline as stored. A byte
// that is not UTF-8 equals only itself.
RaidVerdict judgeRaid(const QByteArray& mdstat, const QByteArray& baseline);

// The administrator accepted text as the RAID baseline of the server with this domain: stores
// it through the cursor. False when no stored record has the domain any more (nothing is
// written then). Store failures pass on as StoreError.
bool storeBaseline(store::ServerCursor& cursor, const QString& domain, const QString& text);
// The same for the RAID status as the bytes it came as, which are stored unchanged.
bool storeBaseline(store::ServerCursor& cursor, const QString& domain, const QByteArray& text);

}  // namespace quorrin::check
