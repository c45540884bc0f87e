#pragma once

namespace quorrin::remote {

// The hidden probes of a server: the status probe of every check cycle, the RAID re-read that the
// administrator asks for from the grid, and the verification login after the editor's Accept,
// which never goes through a kept connection: it tries the login itself.
enum class Probe { Status, Raid, Verification };

}  // namespace quorrin::remote
