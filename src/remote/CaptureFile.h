#pragma once

// The capture files of the two probes. captureFile() and ReadCapture() are declared in
// RemoteAccess.h; this adds what the process runner needs.
//
// A capture file lies in the working directory, beside the store, where another user may be
// able to write. So it is made afresh for every run, exclusively and without following a link,
// readable and writable by its owner alone, with room for a whole answer (kCaptureCap) taken on
// its filesystem at once; a stale one is removed first only when it is a regular file of this
// user's own. It is read back only when it is still the very file that was
// made (same device and inode), and a file that is not (a link, a FIFO, another user's file) is
// neither read, nor waited for, nor removed.

#include "remote/RemoteAccess.h"

#include <optional>

namespace quorrin::remote {

// A capture file made for one run: its open descriptor (close-on-exec), written to by the
// program that the run starts. Closed by its destructor.
class CreatedCapture {
public:
    explicit CreatedCapture(int fd) : m_fd(fd) { }
    ~CreatedCapture();
    CreatedCapture(const CreatedCapture&) = delete;
    CreatedCapture& operator=(const CreatedCapture&) = delete;
    CreatedCapture(CreatedCapture&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CreatedCapture& operator=(CreatedCapture&&) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Makes the capture file empty and new (see above); the error names the file and the folder
// when it cannot be made.
struct CaptureCreation {
    std::optional<CreatedCapture> capture;
    std::optional<CaptureError> error;
};
CaptureCreation createCapture(const QString& file);

// Makes the capture file empty and closes it again: a run that ends before any program starts.
std::optional<CaptureError> createEmptyCapture(const QString& file);

// Removes every capture file this program made that is still on disk and still the one it made;
// used when the program ends.
void removeCreatedCaptures();

// Removes one capture file this program made, when it is still on disk and still the one it
// made, and forgets it: a capture that will never be read.
void removeCreatedCapture(const QString& file);

}  // namespace quorrin::remote
