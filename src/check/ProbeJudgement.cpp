#include "check/ProbeJudgement.h"

#include "store/ServerCursor.h"

namespace quorrin::check {

StatusJudgement judgeStatusCapture(const std::optional<QByteArray>& captured)
{
    StatusJudgement judgement;
    if (!captured)
        return judgement;
    judgement.answered = true;
    judgement.result = remote::ParseProbeOutput(QString::fromUtf8(*captured));
    judgement.backup = remote::EvaluateBackup(judgement.result.BackupStatus, judgement.result.BackupTime);
    judgement.mdstatBytes = mdstatBytes(*captured);
    return judgement;
}

QByteArray mdstatBytes(const QByteArray& captured)
{
    // The line feed and the P are single bytes that no other byte's decoding yields, so the cut
    // falls where the parser's cut of the decoded text falls.
    const qsizetype lineFeed = captured.indexOf('\n');
    const qsizetype restStart = lineFeed < 0 ? 0 : lineFeed + 1;
    const qsizetype p = captured.indexOf('P', restStart);
    return p < 0 ? QByteArray() : captured.mid(p);
}

QString raidText(const QByteArray& captured)
{
    return QString::fromUtf8(captured);
}

RaidVerdict judgeRaid(const QString& mdstatText, const QString& baseline)
{
    return !baseline.isEmpty() && mdstatText == baseline ? RaidVerdict::Clean : RaidVerdict::Dirty;
}

RaidVerdict judgeRaid(const QByteArray& mdstat, const QByteArray& baseline)
{
    return !baseline.isEmpty() && mdstat == baseline ? RaidVerdict::Clean : RaidVerdict::Dirty;
}

bool storeBaseline(store::ServerCursor& cursor, const QString& domain, const QByteArray& text)
{
    if (!cursor.FindFirst(domain))
        return false;
    cursor.Edit();
    cursor.write(store::Field::RAID_Status, text);
    cursor.Update();
    return true;
}

bool storeBaseline(store::ServerCursor& cursor, const QString& domain, const QString& text)
{
    if (!cursor.FindFirst(domain))
        return false;
    cursor.Edit();
    cursor.write(store::Field::RAID_Status, text);
    cursor.Update();
    return true;
}

}  // namespace quorrin::check
