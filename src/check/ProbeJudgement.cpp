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
    return judgement;
}

QString raidText(const QByteArray& captured)
{
    return QString::fromUtf8(captured);
}

RaidVerdict judgeRaid(const QString& mdstatText, const QString& baseline)
{
    return !baseline.isEmpty() && mdstatText == baseline ? RaidVerdict::Clean : RaidVerdict::Dirty;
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
