#pragma once

// The capture files of the probes: their names, how they are made and how they are read back.
//
// A capture file lies in the working directory, beside the store, where another user may be
// able to write. So it is made afresh for every run, exclusively and without following a link,
// readable and writable by its owner alone, with room for a whole answer (kCaptureCap) taken on
// its filesystem at once; a stale one is removed first only when it is a regular file of this
// user's own. It is read back only when it is still the very file that was
// made (same device and inode), and a file that is not (a link, a FIFO, another user's file) is
// neither read, nor waited for, nor removed.

#include "remote/Probe.h"
#include "remote/ProbeOutcome.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorrin::remote {

// "~mirl.tmp" for the status probe, "~mirl2.tmp" for the RAID probe, in the working directory.
QString captureFile(Probe probe);

// Reads the capture file (up to the first carriage return, and never more than kCaptureCap
// bytes: the judgement gets what was read) and deletes it. Only a regular file of
// this user's own is read, opened without following a link or waiting; when this program made a
// capture of that name, only that very file. Anything else is left where it is.
// std::nullopt: the server did not answer (empty or unreadable file).
std::optional<QByteArray> ReadCapture(const QString& file);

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
