#pragma once

// The four ways in which the system reaches a server, as program and argument list. Every list
// begins with "-P" and the port, then the login: for a server with a password "-pwfile" and the
// path of the password channel, for a server that logs in by key (no password) "-batch" where
// plink would otherwise ask for one (and "-v" for a probe, whose error output is judged, never
// shown) and "-i" with the KeyFile setting when it names a key; then the login user (root
// unless the server names another), "@" and the host. The password itself never stands in a list.

#include "remote/Probe.h"
#include "remote/ProgramSettings.h"
#include "store/LoginCredentials.h"

#include <QString>
#include <QStringList>

namespace quorrin::remote {

// What the server's shell runs for the status probe: the uptime in whole seconds, both backup
// report files and the RAID status, in this order.
inline constexpr char kStatusCommand[] =
    R"cmd(echo $((`cut -f1 -d' ' /proc/uptime | cut -f1 -d.`));cat /root/backupreport;cat /root/backupreport.success;cat /proc/mdstat)cmd";
static_assert(sizeof kStatusCommand - 1 == 123, "the status command is 123 characters long");

inline constexpr char kRaidCommand[] = "cat /proc/mdstat";
inline constexpr char kVerificationCommand[] = "echo Server Verified!;sleep 2";

struct Invocation {
    QString program;
    QStringList arguments;
    // Entries ("NAME=value") added to the client's environment; never a password.
    QStringList environment = {};
};

// Where a client runs, which decides how a key login may end when no key is accepted.
enum class ClientView {
    Hidden,   // a probe: "-batch", and "-v" so that its error output tells whether keys were tried
    Console,  // the verification login in a console: "-batch"
    Window,   // putty, a window the administrator types into: it may ask
};

// "-P", port, "-pwfile", passwordFile, user + "@" + host; for a key login (credentials.byKey(),
// passwordFile unused) "-P", port, what the view asks for, "-i" and the key file when one is set,
// user + "@" + host.
QStringList commonHead(const store::LoginCredentials& credentials, const QString& passwordFile,
                       const ProgramSettings& programs, ClientView view = ClientView::Hidden);

// The hidden probe's invocation with the client that the settings choose: plink as below, or
// ssh (remote/OpenSshInvocations.h) with a connect timeout within the time limit.
Invocation probeInvocation(Probe probe, const store::LoginCredentials& credentials, const QString& passwordFile,
                           const ProgramSettings& programs, int timeLimitSeconds);

Invocation statusProbeInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                 const ProgramSettings& programs);
Invocation raidProbeInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                               const ProgramSettings& programs);
// plink itself, with "-no-antispoof" before user + "@" + host; it is shown through
// consoleInvocation() (the Console view), or run on the terminal of the host-key step of an
// engine's setup (the Window view: the client may ask about the host key).
Invocation verificationLoginInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                       const ProgramSettings& programs, ClientView view = ClientView::Console);
// putty: an interactive window, so it takes no "-batch" even for a key login.
Invocation interactiveTerminalInvocation(const store::LoginCredentials& credentials, const QString& passwordFile,
                                         const ProgramSettings& programs);

// The terminal emulator that shows console programs: the setting, else "x-terminal-emulator"
// when it is on PATH, else "xterm".
QString consoleTerminalProgram(const ProgramSettings& programs);

// The console program inside the terminal emulator: terminal "-e" program arguments...
Invocation consoleInvocation(const Invocation& consoleProgram, const ProgramSettings& programs);

// The base name of the probes' client
// program (plink, or ssh with the SshClient setting "openssh").
QString probeClientProcessName(const ProgramSettings& programs);

// The program can be started: a path to an executable file, or a name found on PATH.
bool isRunnableProgram(const QString& program);

// Why a program could not be started, in words for the one who set it up: "there is no such
// file", "it is a folder", "it is not executable", "no program of that name is on the PATH";
// else the system's own reason (startError), or "it cannot be run".
QString startFailureCause(const QString& program, const QString& startError);

}  // namespace quorrin::remote
