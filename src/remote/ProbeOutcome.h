#pragma once

// How a hidden probe ended and why, in words a user understands. Every program that probes
// servers shows the same reasons.

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorrin::remote {

// The capture file of a run could not be made, so nothing was started. This is a fault of this
// machine, not of a server: the file or its folder needs fixing.
struct CaptureError {
    QString file;    // absolute path of the capture file
    QString reason;  // what is wrong with it
    // One message naming the file, what is wrong and the folder to fix.
    QString message() const;
};

// What to change so that a program that cannot be started can: the setting of the settings file
// that decides it and what to set it to. Worded by the client (remote/Client.h).
struct StartRemedy {
    QString role;     // what the program is: "SSH client", "password helper"
    QString setting;  // the setting to change, for example "PlinkProgram"
    QString advice;   // what to set it to, completing "Set <setting> ... to "
};

struct ProbeOutcome {
    enum Kind {
        Answered,        // the client ended by itself after it wrote output
        Refused,         // nothing listens on the SSH port
        Unreachable,     // no route to the server, or connecting timed out
        HostKeyUnknown,  // the server's host key is not in PuTTY's cache yet
        HostKeyChanged,  // the server's host key differs from the cached one
        AccessDenied,    // the password was not accepted; or, with no password stored, no key was
        PasswordWanted,  // no password is stored, and the server would let in only by password
        NotStarted,      // the client program could not be started
        Skipped,         // ended by Skip (or the close request, or Server Maintenance)
        TimedOut,        // ended by the time limit
        AnswerTooLong,   // ended when its answer passed the capture cap; what was captured is read
        Other,           // anything else: detail holds the client's own last line, or why
    };

    Kind kind = Other;
    // The host key is why the login was refused (unknown or changed): accepting it may let it in.
    bool hostKeyRefused() const { return kind == HostKeyUnknown || kind == HostKeyChanged; }
    // NotStarted: the program; TimedOut: the limit in seconds; Refused, Unreachable, Other: the
    // client's own last line (or, for Other, what kept the probe from running).
    QString detail;
    // NotStarted: why the program could not be started ("there is no such file", "it is a
    // folder", "it is not executable", or the system's own words).
    QString startCause;
    int exitStatus = -1;  // the client's exit status when it exited by itself; else -1
    bool byKey = false;   // the client logged in by key: no password was given to it
    // NotStarted: what to change so that it starts.
    StartRemedy remedy;
    // The capture file could not be made: nothing was started, and the fault lies on this
    // machine, not with the server.
    std::optional<CaptureError> captureError;
};

// The reason as the user reads it: lower case first, no full stop at the end, for example
// "access denied (wrong password?)" or "ended by the time limit of 60 s".
QString reasonText(const ProbeOutcome& outcome);

// How a hidden client ended, as the process runner saw it.
struct CommandEnd {
    enum class EndedBy { Itself, Skip, TimeLimit, AnswerTooLong };

    bool captureCreated = true;
    std::optional<CaptureError> captureError;  // why the capture could not be made
    bool started = false;
    QString startError;  // why it could not be started
    EndedBy endedBy = EndedBy::Itself;
    int exitStatus = -1;       // when it exited by itself: its status; else -1
    bool wroteOutput = false;  // the capture file is not empty
    QByteArray errorOutput;    // the end of the client's standard error (kept in memory, bounded)
};

// The most of a client's standard error that is kept: its last bytes.
inline constexpr qsizetype kKeptErrorOutput = qsizetype(64) * 1024;

// Judged by the client that ran the probe: Client::readEnd (remote/Client.h).

}  // namespace quorrin::remote
