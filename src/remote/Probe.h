#pragma once

namespace quorrin::remote {

// The two hidden probes of a server: the status probe of every check cycle and the RAID re-read
// that the administrator asks for from the grid.
enum class Probe { Status, Raid };

}  // namespace quorrin::remote
