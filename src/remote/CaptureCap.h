#pragma once

// The bound on what a hidden probe captures. A real status answer is a few hundred bytes and a
// RAID status a few kilobytes; a server that sends more (a runaway backup report, a file that
// never ends) must neither fill the disk nor the monitor's memory. Whoever runs a hidden client
// watches its capture with captureOverCap and ends the client past the cap; the capture is read
// back no further than the cap.

#include <QtGlobal>

namespace quorrin::remote {

// 1 MiB: far above any real status answer.
inline constexpr qint64 kCaptureCap = qint64(1024) * 1024;

// The reason given for an answer cut at the cap.
inline constexpr char kAnswerTooLongReason[] = "answer longer than 1 MiB";

// The capture file open on fd holds more than kCaptureCap bytes. Looks at the descriptor the
// capture was made with, never at a name. False when the descriptor cannot be examined.
bool captureOverCap(int fd);

// For a hidden client, in the child between fork and exec (async-signal-safe): no file the
// client writes can grow past one byte over the cap (the kernel ends a client that tries with
// SIGXFSZ), and such an end leaves no core file behind.
void limitCaptureInChild();

}  // namespace quorrin::remote
