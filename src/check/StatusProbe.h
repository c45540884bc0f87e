#pragma once

// The judgement of a status probe from how it ended as well as from what it captured: a capture
// is judged only on what it proves.
//
// - Ended by Skip or the time limit before the command finished: whatever arrived proves nothing
//   whole, so the server counts as not answering (offline with that reason): no uptime, RAID or
//   backup is judged, and no RAID text can be offered as a baseline.
// - Ended at the capture cap: the parts that arrived whole are judged. The RAID status comes
//   last and is the part the cap cut, so it is never judged; the backup report is judged when the
//   RAID status had begun after it; nothing is whole without the uptime line's end. With the
//   health checks the health section comes after the RAID status: a cap that falls in it leaves
//   the RAID status (which ends at the marker) whole and judged, and only the section unjudged.
// - Otherwise the capture is judged as it is (judgeStatusCapture).

#include "check/ProbeJudgement.h"
#include "remote/ProbeOutcome.h"

#include <QByteArray>
#include <optional>

namespace quorrin::check {

StatusJudgement judgeStatusProbe(const remote::ProbeOutcome& outcome, const std::optional<QByteArray>& captured);

}  // namespace quorrin::check
