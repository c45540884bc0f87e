#include "check/StatusProbe.h"

namespace quorrin::check {

StatusJudgement judgeStatusProbe(const remote::ProbeOutcome& outcome, const std::optional<QByteArray>& captured)
{
    switch (outcome.kind) {
    case remote::ProbeOutcome::Skipped:
    case remote::ProbeOutcome::TimedOut: return judgeStatusCapture(std::nullopt);
    case remote::ProbeOutcome::AnswerTooLong: break;
    default: return judgeStatusCapture(captured);
    }
    if (!captured || !captured->contains('\n'))
        return judgeStatusCapture(std::nullopt);  // not even the uptime line is whole
    StatusJudgement judgement = judgeStatusCapture(captured);
    judgement.health.whole = false;
    if (healthMarkerAt(*captured) < captured->size())
        return judgement;  // the cap fell inside the health section: the RAID status before it is whole
    judgement.raidWhole = false;
    judgement.result.MdstatText.clear();
    judgement.mdstatBytes.clear();
    if (mdstatBytes(*captured).isEmpty()) {
        // The cap fell inside the backup report: it is not judged either.
        judgement.result.BackupStatus.clear();
        judgement.result.BackupTime.clear();
        judgement.backup = BackupEvaluation{};
    }
    return judgement;
}

}  // namespace quorrin::check
