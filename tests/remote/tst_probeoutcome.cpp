// How the end of a probe's client is judged and told: the kinds from the client's own error
// output (as plink 0.78 and OpenSSH 9.2 write it), each client's own wording, and the reasons a
// user reads.

#include "remote/Invocations.h"
#include "remote/OpenSshClient.h"
#include "remote/PlinkClient.h"
#include "remote/ProbeOutcome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QtTest/QTest>

using namespace quorrin::remote;

// Checks how the end of a probe's client process becomes a ProbeOutcome, and how that outcome
// becomes text for the user. Most tests fill a CommandEnd by hand with canned error output, pass
// it to a client's readEnd, and compare the kind, the detail or the sentence from reasonText. Two
// tests leave the clients out: one words hand-made outcomes, the other asks startFailureCause
// about paths in a temporary folder. A slot ending in _data fills the table for the slot of the
// same name, so column names and types must match the QFETCH lines there. The two metatype
// declarations let the enums be table columns.
Q_DECLARE_METATYPE(ProbeOutcome::Kind)
Q_DECLARE_METATYPE(CommandEnd::EndedBy)

namespace {

// What plink prints when the host key is not in its cache and no one answers its question.
const QByteArray kKeyNotCached = "The host key is not cached for this server:\n"
                                 "  127.0.0.1 (port 2222)\n"
                                 "You have no guarantee that the server is the computer you\n"
                                 "think it is.\n"
                                 "The server's ssh-ed25519 key fingerprint is:\n"
                                 "  ssh-ed25519 255 SHA256:wrLennM+5lCvDwEhkAoJOuA8TVycCSbePFNfo+Yx6y8\n"
                                 "Store key in cache? (y/n, Return cancels connection, i for more info) "
                                 "Connection abandoned.\n";
// As in the text above, the question ends without a line break, so "Connection abandoned." stands
// on the same line. That joined line is the last one, and the tables expect it whole as the
// detail.
const QByteArray kKeyChanged = "WARNING - POTENTIAL SECURITY BREACH!\n"
                               "The host key does not match the one Plink has cached for\n"
                               "this server:\n"
                               "  127.0.0.1 (port 2222)\n"
                               "Update cached key? (y/n, Return cancels connection, i for more info) "
                               "Connection abandoned.\n";

// Sets the plink path and leaves the other settings at their defaults.
ProgramSettings plinkAt(const QString& program)
{
    ProgramSettings programs;
    programs.plinkProgram = program;
    return programs;
}

}  // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data is called first to
// supply rows, and its partner then runs once per row.
class ProbeOutcomeTest : public QObject {
    Q_OBJECT

private slots:
    void classified_data();
    void classified();
    void keyLoginRefusals_data();
    void keyLoginRefusals();
    void eachClientReadsAndWordsItsOwnOutput_data();
    void eachClientReadsAndWordsItsOwnOutput();
    void reasons_data();
    void reasons();
    void startFailureCauses_data();
    void startFailureCauses();
};

// Each row gives the facts of one end and the kind and detail expected from it. Where the client's
// own words become the detail, they are the last line that is not blank, without a leading "FATAL
// ERROR: ": "Access denied\nFATAL ERROR: Configured password was not accepted\n" gives "Configured
// password was not accepted".
void ProbeOutcomeTest::classified_data()
{
    QTest::addColumn<bool>("started");
    // The values of a row are streamed in the order in which the columns are added, so moving a
    // column means moving that value in every row.
    QTest::addColumn<CommandEnd::EndedBy>("endedBy");
    QTest::addColumn<bool>("wroteOutput");
    QTest::addColumn<QByteArray>("errorOutput");
    QTest::addColumn<ProbeOutcome::Kind>("kind");
    QTest::addColumn<QString>("detail");

    using By = CommandEnd::EndedBy;
    QTest::newRow("output, ended by itself")
        << true << By::Itself << true << QByteArray() << ProbeOutcome::Answered << "";
    // Output outweighs complaints: a client that ended by itself after writing something has
    // answered, even with error text and the exit status 1 that the test gives it.
    QTest::newRow("output and a remote complaint")
        << true << By::Itself << true << QByteArray("cat: x: No such file\n") << ProbeOutcome::Answered << "";
    QTest::newRow("refused") << true << By::Itself << false << QByteArray("FATAL ERROR: Connection refused\n")
                             << ProbeOutcome::Refused << "Connection refused";
    // The detail keeps "Network error: "; it is left to reasonText to word it for the user, as the
    // reasons table shows.
    QTest::newRow("timed out connecting")
        << true << By::Itself << false << QByteArray("FATAL ERROR: Network error: Connection timed out\n")
        << ProbeOutcome::Unreachable << "Network error: Connection timed out";
    // This line ends in a carriage return and a line feed, and neither may be left in the detail.
    QTest::newRow("no route") << true << By::Itself << false
                              << QByteArray("FATAL ERROR: Network error: No route to host\r\n")
                              << ProbeOutcome::Unreachable << "Network error: No route to host";
    QTest::newRow("network unreachable") << true << By::Itself << false
                                         << QByteArray("FATAL ERROR: Network error: Network is unreachable\n")
                                         << ProbeOutcome::Unreachable << "Network error: Network is unreachable";
    // The words that tell the kind stand in the earlier lines, while the detail comes from the
    // last one, so kind and detail are read from different places in the output.
    QTest::newRow("host key not cached")
        << true << By::Itself << false << kKeyNotCached << ProbeOutcome::HostKeyUnknown
        << "Store key in cache? (y/n, Return cancels connection, i for more info) Connection abandoned.";
    QTest::newRow("host key changed")
        << true << By::Itself << false << kKeyChanged << ProbeOutcome::HostKeyChanged
        << "Update cached key? (y/n, Return cancels connection, i for more info) Connection abandoned.";
    QTest::newRow("wrong password") << true << By::Itself << false
                                    << QByteArray("Access denied\nFATAL ERROR: Configured password was not accepted\n")
                                    << ProbeOutcome::AccessDenied << "Configured password was not accepted";
    // The last line carries no "FATAL ERROR: " and matches no special kind, so it is passed on
    // unchanged under Other.
    QTest::newRow("unknown host name") << true << By::Itself << false
                                       << QByteArray("Unable to open connection:\nName or service not known\n")
                                       << ProbeOutcome::Other << "Name or service not known";
    // Lines of nothing but white space count as silence: the detail is empty, not a string of
    // blanks.
    QTest::newRow("nothing said") << true << By::Itself << false << QByteArray("\n  \n") << ProbeOutcome::Other << "";
    QTest::newRow("skipped before any output")
        << true << By::Skip << false << QByteArray() << ProbeOutcome::Skipped << "";
    // Being skipped outweighs output: a part of an answer must not pass for Answered. The time
    // limit row with partial output below holds the same rule.
    QTest::newRow("skipped after partial output")
        << true << By::Skip << true << QByteArray() << ProbeOutcome::Skipped << "";
    // The detail is the limit in seconds as text, here the 7 that the test passes to readEnd.
    QTest::newRow("time limit") << true << By::TimeLimit << false << QByteArray() << ProbeOutcome::TimedOut << "7";
    QTest::newRow("time limit after partial output")
        << true << By::TimeLimit << true << QByteArray() << ProbeOutcome::TimedOut << "7";
    // The detail is the program path from the client's settings, not anything taken from the end
    // itself.
    QTest::newRow("not started") << false << By::Itself << false << QByteArray() << ProbeOutcome::NotStarted
                                 << "/opt/no/plink";
    // Output was written here too, yet an answer that was cut off is told apart from a complete
    // one.
    QTest::newRow("answer past the cap") << true << By::AnswerTooLong << true << QByteArray()
                                         << ProbeOutcome::AnswerTooLong << "";
}

void ProbeOutcomeTest::classified()
{
    QFETCH(bool, started);
    QFETCH(CommandEnd::EndedBy, endedBy);
    QFETCH(bool, wroteOutput);
    QFETCH(QByteArray, errorOutput);
    QFETCH(ProbeOutcome::Kind, kind);
    QFETCH(QString, detail);

    CommandEnd end;
    end.started = started;
    end.endedBy = endedBy;
    end.wroteOutput = wroteOutput;
    end.errorOutput = errorOutput;
    // Only a client that started and ended by itself has a status of its own, here 1. A row ended
    // by Skip or the time limit gets -1, and so does "not started", whose endedBy is also Itself.
    end.exitStatus = endedBy == CommandEnd::EndedBy::Itself && started ? 1 : -1;
    // Nothing may exist at this path on the test machine: the "not started" row expects the cause
    // "there is no such file" as well as the path as its detail.
    const PlinkClient client(plinkAt(QStringLiteral("/opt/no/plink")));
    // The arguments after the end are the time limit in seconds and whether the login was by key.
    // False means a password login.
    const ProbeOutcome outcome = client.readEnd(end, 7, false);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.detail, detail);
    QCOMPARE(outcome.exitStatus, end.exitStatus);
    // A client that could not start says why.
    QCOMPARE(outcome.startCause,
             kind == ProbeOutcome::NotStarted ? QStringLiteral("there is no such file") : QString());

    // A capture that could not be made is told as such, whatever else happened.
    end.captureCreated = false;
    // The same end is read again with just this one fact changed, so each row, Answered and
    // Skipped among them, shows that a missing capture outweighs the rest.
    const ProbeOutcome noCapture = client.readEnd(end, 7, false);
    QCOMPARE(noCapture.kind, ProbeOutcome::Other);
    QVERIFY2(reasonText(noCapture).contains(QStringLiteral("capture file")), qPrintable(reasonText(noCapture)));
}

// Logins by key with no password stored. Most rows end in the same two lines, so the verdict has
// to come from the log before them: a refused key, or no key at hand, is AccessDenied, while keys
// at hand that were not tried mean PasswordWanted.
void ProbeOutcomeTest::keyLoginRefusals_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QByteArray>("errorOutput");  // plink -v's log, as it ends such a login
    QTest::addColumn<ProbeOutcome::Kind>("kind");
    QTest::addColumn<QString>("reason");

    const QString noKey = QStringLiteral(
        "access denied: no key was accepted (is the SSH agent running, and does it hold the key?)");
    // In batch mode plink gives up when it would have to ask for a password. This ending therefore
    // says that a password was wanted, but not whether a key had been tried before.
    const QByteArray batchEnd = "Cannot answer interactive prompts in batch mode\r\n"
                                "FATAL ERROR: Cannot answer interactive prompts in batch mode\r\n";
    QTest::newRow("agent's key refused") << true
                                         << (QByteArray("Pageant is running. Requesting keys.\r\n"
                                                        "Pageant has 1 SSH-2 keys\r\nUsing username \"root\".\r\n"
                                                        "Trying Pageant key #0\r\nServer refused our key\r\n")
                                             + batchEnd)
                                         << ProbeOutcome::AccessDenied << noKey;
    // "Offered public key" shows that the key from the file was tried. The row "key file not asked
    // for" lacks that line and the refusal, and so gets the other kind.
    QTest::newRow("key file refused") << true
                                      << (QByteArray("Reading key file \"/home/m/.ssh/m.ppk\"\r\n"
                                                     "Using username \"root\".\r\nOffered public key\r\n"
                                                     "Server refused our key\r\n")
                                          + batchEnd)
                                      << ProbeOutcome::AccessDenied << noKey;
    // Neither an agent nor a key file appears in the log, so there was no key to try, and the user
    // is pointed to the agent and not to a password.
    QTest::newRow("no agent, no key file")
        << true << (QByteArray("Using username \"root\".\r\n") + batchEnd) << ProbeOutcome::AccessDenied << noKey;
    // The count matters, not just the agent's presence: with 0 keys this is AccessDenied, while
    // the same log with 2 keys further down is PasswordWanted.
    QTest::newRow("empty agent") << true
                                 << (QByteArray("Pageant is running. Requesting keys.\r\n"
                                                "Pageant has 0 SSH-2 keys\r\nUsing username \"root\".\r\n")
                                     + batchEnd)
                                 << ProbeOutcome::AccessDenied << noKey;
    // This server takes no password at all, so plink ends with another message than batchEnd. The
    // outcome must still be the same.
    QTest::newRow("server offers keys only") << true
                                             << QByteArray("Pageant has 1 SSH-2 keys\r\nTrying Pageant key #0\r\n"
                                                           "Server refused our key\r\nFATAL ERROR: No supported "
                                                           "authentication methods available (server sent: "
                                                           "publickey)\r\n")
                                             << ProbeOutcome::AccessDenied << noKey;
    // Keys at hand, none offered: the server lets in by password only.
    QTest::newRow("agent's keys not asked for")
        << true
        << (QByteArray("Pageant is running. Requesting keys.\r\n"
                       "Pageant has 2 SSH-2 keys\r\n"
                       "Using username \"root\".\r\n")
            + batchEnd)
        << ProbeOutcome::PasswordWanted << "the server asks for a password, and none is stored";
    // The file was read, but no line says that its key was offered, so a better key would not
    // help.
    QTest::newRow("key file not asked for")
        << true
        << (QByteArray("Reading key file \"/k.ppk\"\r\n"
                       "Using username \"root\".\r\n")
            + batchEnd)
        << ProbeOutcome::PasswordWanted << "the server asks for a password, and none is stored";
    // The one row with byKey false: the same kind, AccessDenied, is then worded as a password
    // problem.
    QTest::newRow("password refused") << false
                                      << QByteArray("Access denied\r\nFATAL ERROR: Configured password was not "
                                                    "accepted\r\n")
                                      << ProbeOutcome::AccessDenied << "access denied (wrong password?)";
}

void ProbeOutcomeTest::keyLoginRefusals()
{
    QFETCH(bool, byKey);
    QFETCH(QByteArray, errorOutput);
    QFETCH(ProbeOutcome::Kind, kind);
    QFETCH(QString, reason);

    CommandEnd end;
    // The fields not set here keep the defaults of CommandEnd. The rows rely on those meaning an
    // end by itself, without output and with the capture made, since anything else would give
    // another kind.
    end.started = true;
    end.exitStatus = 1;
    end.errorOutput = errorOutput;
    // Default settings will do, because the client counts as started and no program path enters
    // the reason.
    const ProbeOutcome outcome = PlinkClient(ProgramSettings()).readEnd(end, 7, byKey);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(reasonText(outcome), reason);
}

// The same end read by each client: a client reads only its own words, and words the reasons
// that differ between clients (host keys, and what to set when it cannot start) its own way.
void ProbeOutcomeTest::eachClientReadsAndWordsItsOwnOutput_data()
{
    QTest::addColumn<bool>("openSsh");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QByteArray>("errorOutput");  // empty: the client did not start
    QTest::addColumn<ProbeOutcome::Kind>("kind");
    QTest::addColumn<QString>("reason");  // the reason, or for NotStarted the setting to change

    // Both ssh texts end in "Host key verification failed.", so that line cannot tell an unknown
    // key from a changed one. The lines before it have to.
    const QByteArray sshUnknown = "No ED25519 host key is known for [127.0.0.1]:2222 and you have requested strict "
                                  "checking.\r\nHost key verification failed.\r\n";
    const QByteArray sshChanged = "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
                                  "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
                                  "Host key for [127.0.0.1]:2222 has changed and you have requested strict "
                                  "checking.\r\nHost key verification failed.\r\n";
    QTest::newRow("plink: host key not cached")
        << false << false << kKeyNotCached << ProbeOutcome::HostKeyUnknown << "host key not accepted yet";
    QTest::newRow("ssh: host key not known")
        << true << false << sshUnknown << ProbeOutcome::HostKeyUnknown << "host key not accepted yet";
    const QString changed = QStringLiteral(
        "host key changed: make sure this is the right server before its new key is accepted");
    QTest::newRow("plink: host key changed")
        << false << false << kKeyChanged << ProbeOutcome::HostKeyChanged << changed;
    QTest::newRow("ssh: host key changed") << true << false << sshChanged << ProbeOutcome::HostKeyChanged << changed;
    // plink's reader does not know ssh's words, and ssh's not plink's.
    QTest::newRow("plink reads not ssh's words")
        << false << false << sshChanged << ProbeOutcome::Other << "Host key verification failed.";
    // Words of the other client match nothing, so the kind falls back to Other, and the last line
    // that is not blank is shown to the user as it stands.
    QTest::newRow("ssh reads not plink's words")
        << true << false << kKeyChanged << ProbeOutcome::Other
        << "Update cached key? (y/n, Return cancels connection, i for more info) Connection abandoned.";
    QTest::newRow("ssh: password refused")
        << true << false << QByteArray("root@127.0.0.1: Permission denied (publickey,password).\r\n")
        << ProbeOutcome::AccessDenied << "access denied (wrong password?)";
    // The same output as in the row before, but with byKey true: the message names publickey among
    // the methods, so the server does take keys and accepted none of those offered.
    QTest::newRow("ssh: no key accepted")
        << true << true << QByteArray("root@127.0.0.1: Permission denied (publickey,password).\r\n")
        << ProbeOutcome::AccessDenied
        << "access denied: no key was accepted (is the SSH agent running, and does it hold the key?)";
    // The list in brackets names password alone. No key could have let the user in, hence
    // PasswordWanted and not AccessDenied.
    QTest::newRow("ssh: server takes passwords only")
        << true << true << QByteArray("root@127.0.0.1: Permission denied (password).\r\n")
        << ProbeOutcome::PasswordWanted << "the server asks for a password, and none is stored";
    QTest::newRow("ssh: refused") << true << false
                                  << QByteArray("ssh: connect to host 127.0.0.1 port 2 : Connection refused\r\n")
                                  << ProbeOutcome::Refused << "connection refused (no SSH server listens on that port)";
    // An empty errorOutput makes the test build an end that did not start, and the last column
    // then holds the name of a setting, not a sentence.
    QTest::newRow("plink: not started") << false << false << QByteArray() << ProbeOutcome::NotStarted << "PlinkProgram";
    QTest::newRow("ssh: not started") << true << false << QByteArray() << ProbeOutcome::NotStarted << "SshProgram";
}

void ProbeOutcomeTest::eachClientReadsAndWordsItsOwnOutput()
{
    QFETCH(bool, openSsh);
    QFETCH(bool, byKey);
    QFETCH(QByteArray, errorOutput);
    QFETCH(ProbeOutcome::Kind, kind);
    QFETCH(QString, reason);

    // Both paths are set and differ, so a client that took the other one's setting would be caught
    // by the comparison of the detail.
    ProgramSettings programs;
    programs.plinkProgram = QStringLiteral("/opt/no/plink");
    programs.sshProgram = QStringLiteral("/opt/no/ssh");
    // Both branches of ?: need a common type. The first is spelled out as a pointer to Client, and
    // the PlinkClient pointer then converts to it.
    const std::unique_ptr<Client> client = openSsh ? std::unique_ptr<Client>(std::make_unique<OpenSshClient>(programs))
                                                   : std::make_unique<PlinkClient>(programs);
    CommandEnd end;
    // Empty error output stands for a failed start, so a row for a client that started and stayed
    // silent cannot be written in this table.
    end.started = !errorOutput.isEmpty();
    // 255 is the status ssh itself gives for an error of its own. The plink rows get it too, as
    // their kinds come from the words.
    end.exitStatus = end.started ? 255 : -1;
    end.errorOutput = errorOutput;
    const ProbeOutcome outcome = client->readEnd(end, 7, byKey);
    QCOMPARE(outcome.kind, kind);
    // For a failed start the remedy is checked in place of the sentence: it must name the setting
    // of this very client and give a path that fits it as an example.
    if (kind == ProbeOutcome::NotStarted) {
        QCOMPARE(outcome.detail, openSsh ? programs.sshProgram : programs.plinkProgram);
        QCOMPARE(outcome.remedy.setting, reason);
        QVERIFY(outcome.remedy.advice.contains(openSsh ? QStringLiteral("/usr/bin/ssh")
                                                       : QStringLiteral("/usr/bin/plink")));
    } else {
        QCOMPARE(reasonText(outcome), reason);
    }
}

// Tests the wording alone: the outcomes are put together by hand and no client reads anything.
// Some kinds build the detail into the sentence, others have a fixed one, as "refused" does with
// its "Connection refused".
void ProbeOutcomeTest::reasons_data()
{
    QTest::addColumn<ProbeOutcome::Kind>("kind");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("reason");

    QTest::newRow("answered") << ProbeOutcome::Answered << "" << 0 << "answered";
    QTest::newRow("refused") << ProbeOutcome::Refused << "Connection refused" << 1
                             << "connection refused (no SSH server listens on that port)";
    // From "Network error: Connection timed out" the sentence keeps the part after the prefix,
    // with a small first letter, in brackets.
    QTest::newRow("timed out connecting") << ProbeOutcome::Unreachable << "Network error: Connection timed out" << 1
                                          << "server unreachable (connection timed out)";
    // Without a detail there is no cause to name, so the brackets hold the general possibilities
    // instead.
    QTest::newRow("unreachable, no words")
        << ProbeOutcome::Unreachable << "" << 1 << "server unreachable (no route, or connecting timed out)";
    QTest::newRow("access denied") << ProbeOutcome::AccessDenied << "" << 1 << "access denied (wrong password?)";
    // No startCause is set here, so the sentence gives both usual causes in brackets rather than a
    // definite one.
    QTest::newRow("not started") << ProbeOutcome::NotStarted << "/opt/no/plink" << -1
                                 << "the program \"/opt/no/plink\" could not be started (not found, or not executable)";
    QTest::newRow("skip") << ProbeOutcome::Skipped << "" << -1 << "ended by Skip";
    QTest::newRow("answer past the cap") << ProbeOutcome::AnswerTooLong << "" << -1 << "answer longer than 1 MiB";
    // The detail is a bare number and the sentence adds the unit: "60" becomes "60 s".
    QTest::newRow("time limit") << ProbeOutcome::TimedOut << "60" << -1 << "ended by the time limit of 60 s";
    QTest::newRow("other: the client's words")
        << ProbeOutcome::Other << "Name or service not known" << 1 << "Name or service not known";
    // With no words from the client the exit status is the one clue left, so it is named. The next
    // row has -1, which means that there is no status, and that number must not reach the user.
    QTest::newRow("other: silent, with a status")
        << ProbeOutcome::Other << "" << 255 << "no answer (the client ended with status 255 and gave no reason)";
    QTest::newRow("other: silent, no status")
        << ProbeOutcome::Other << "" << -1 << "no answer (the client ended without giving a reason)";
}

void ProbeOutcomeTest::reasons()
{
    QFETCH(ProbeOutcome::Kind, kind);
    QFETCH(QString, detail);
    QFETCH(int, exitStatus);
    QFETCH(QString, reason);
    // Fields the table has no column for, such as startCause and remedy, stay at their defaults.
    ProbeOutcome outcome;
    outcome.kind = kind;
    outcome.detail = detail;
    outcome.exitStatus = exitStatus;
    QCOMPARE(reasonText(outcome), reason);
}

// The cause is found by looking at the path first, and the system's own words in startError count
// only where the file looks runnable. Two pairs of rows show it: the same "No such file or
// directory" or "Permission denied" leads to different causes.
void ProbeOutcomeTest::startFailureCauses_data()
{
    // The folder's name is not known until the test runs, so the test puts the real path in place
    // of the marker.
    QTest::addColumn<QString>("program");  // "<dir>" stands for a private folder
    QTest::addColumn<QString>("startError");
    QTest::addColumn<QString>("cause");

    QTest::newRow("no such file") << "<dir>/plink"
                                  << "execve: No such file or directory"
                                  << "there is no such file";
    // "text" is an ordinary file, so nothing can exist below it. The path counts as missing even
    // though its parent is there.
    QTest::newRow("below a file") << "<dir>/text/plink"
                                  << ""
                                  << "there is no such file";
    // Folders usually have their execute bits set, so a check for those bits alone would take this
    // one for a program.
    QTest::newRow("a folder") << "<dir>/folder"
                              << "execve: Permission denied"
                              << "it is a folder";
    QTest::newRow("not executable") << "<dir>/text"
                                    << "execve: Permission denied"
                                    << "it is not executable";
    // A name without a slash is looked up on the PATH, so the cause speaks of the PATH and not of
    // a missing file.
    QTest::newRow("not on the PATH") << "quorrin-no-such-program"
                                     << ""
                                     << "no program of that name is on the PATH";
    // The script is there and executable, so the path shows no fault and the system's words are
    // passed on unchanged.
    QTest::newRow("runnable: the system's words") << "<dir>/script"
                                                  << "execve: No such file or directory"
                                                  << "execve: No such file or directory";
    // Needs a machine with sh on its PATH. The program is found and the system said nothing, which
    // leaves just the general words.
    QTest::newRow("runnable, no words") << "sh"
                                        << ""
                                        << "it cannot be run";
    QTest::newRow("nothing named") << ""
                                   << ""
                                   << "no program is named";
}

void ProbeOutcomeTest::startFailureCauses()
{
    QFETCH(QString, program);
    QFETCH(QString, startError);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    // A failed QVERIFY leaves the function at once, so the steps below can rely on the folder
    // being there. It is removed with its contents when dir goes out of scope.
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QFile text(dir.filePath(QStringLiteral("text")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("#!/bin/sh\n");
    text.close();
    // Read and write for the owner and no execute bit for anyone, so the valid first line does not
    // make this file a program.
    QVERIFY(text.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Executable, with an interpreter that does not exist: the system's own reason tells.
    QFile script(dir.filePath(QStringLiteral("script")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/nonexistent/interpreter\n");
    script.close();
    // The execute bit gets the script past the check that "text" fails. Without it the row would
    // report "it is not executable".
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // Changes the fetched copy and not the table. Rows without the marker, such as "sh" or the
    // empty name, stay as they are.
    program.replace(QStringLiteral("<dir>"), dir.path());
    QCOMPARE(startFailureCause(program, startError), cause);
}

// Gives a main without a GUI application, so the tests need no display. The moc file has to be
// included below because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(ProbeOutcomeTest)
#include "tst_probeoutcome.moc"
