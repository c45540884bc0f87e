#pragma once

// Taking the status probe's captured output apart. Pure functions: no input, output or state.
//
// The status probe prints, one after the other: the uptime in whole seconds and a line feed, the
// file /root/backupreport, the file /root/backupreport.success and /proc/mdstat. The cut relies on
// that layout: the uptime is the first line, the backup part runs up to the first capital "P"
// after the uptime line (the first letter of "Personalities" in /proc/mdstat), and the RAID text
// runs from that "P" to the end. A backup report that itself holds a capital "P" moves the cut.
// With the health checks on, a marker line (remote::kHealthMarker) follows the RAID status: the
// text from that line on is the health section (check/HealthReader.h), and "the end" above is
// the marker's line, so the RAID text is the same bytes as without the section. The "P" is looked
// for before the marker only: /proc/meminfo has lines that begin with one, and a server without
// the md driver prints no RAID status at all.
//
// Every function reads its input once from the front (linear cost, no repeated copying), so a
// capture of many megabytes is taken apart in time proportional to its length. None of them
// fails, throws or depends on the locale: the decimal separator is always ".".

#include <QString>

namespace quorrin::check {

struct ProbeResult {
    QString UptimeText;     // the text before the first line feed
    QString UptimeDisplay;  // FormatUptime(UptimeText)
    QString BackupStatus;   // first line of the backup part
    QString BackupTime;     // rest of the backup part, or "Time Unknown"
    QString MdstatText;     // from the first capital P after the uptime line to the end; may be empty
};

enum class BackupVerdict { NotAvailable, Failed, Succeeded };

struct BackupEvaluation {
    BackupVerdict verdict = BackupVerdict::NotAvailable;
    QString cellText;  // "N/A" or the backup time text
};

// Cuts one captured status probe output (line feeds kept, as the capture reader gives it):
// - UptimeText: the text before the first line feed, or the whole text when it has none;
// - the rest: the text after the first line feed, or the whole text (uptime digits included)
//   when it has none, up to the health marker's line when it holds one;
// - MdstatText: the rest from its first capital "P" to the end, empty when it has none; the
//   backup part is the rest before that "P" (the whole rest when there is none);
// - BackupStatus: the backup part before its first line feed; BackupTime: the backup part after
//   it, later line feeds kept; both are the whole backup part when it holds no line feed;
//   BackupTime becomes "Time Unknown" when LeadingNumber of it is 0;
// - UptimeDisplay: FormatUptime(UptimeText).
ProbeResult ParseProbeOutput(const QString& captured);

// The Uptime cell's text for an uptime text: s = floor(LeadingNumber(text)) seconds, split into
// days (rounded down, so negative for a negative s), hours 0..23 and minutes 0..59; seconds are
// dropped. Written as "<d>d,<h>h,<m>m" when days is not 0, "<h>h,<m>m" when days is 0 and
// hours + days is not 0, and "<m>m" when hours + days is 0 (so -82800 s, that is -1 day and
// 1 hour, gives "0m"). Numbers are plain decimal integers with a leading "-" when negative.
//
// Limit: the arithmetic is exact, on 64-bit integers, for every s with -2^63 <= s < 2^63; the
// largest such s that the double-precision value can carry is 2^63 - 1024 seconds, giving
// "106751991167300d,15h,13m", and the smallest is -2^63, giving "-106751991167301d,8h,29m". Since
// the value passes through a double, an uptime text of more than 15 or 16 digits is rounded to
// the nearest double first (9223372036854775807 reads as 2^63). Beyond that range, including
// the infinities that LeadingNumber gives for numbers too large for a double, the text is the
// bound of the day count with a comparison sign:
//   s >= 2^63   gives ">=106751991167300d"
//   s <  -2^63  gives "<=-106751991167301d"
QString FormatUptime(const QString& uptimeText);

// Judges the backup report: NotAvailable with "N/A" when the status is empty or its first
// character is not one of the digits "0" to "9"; otherwise Failed when LeadingNumber of the
// status is not 0 and Succeeded when it is 0, both with the backup time as the cell text,
// unchanged (line feeds included).
BackupEvaluation EvaluateBackup(const QString& backupStatus, const QString& backupTime);

// The value of the decimal number at the start of a text. Spaces, tabs and line feeds are
// skipped wherever they stand (no other characters: a carriage return or any other blank ends
// the number). The number is an optional "+" or "-", then the digits "0" to "9" with at most one
// "." among them and at least one digit in all; any other character, a comma or a second "."
// among them, ends it. Gives 0 when the text does not begin with a number.
//
// Chosen readings beyond that form:
// - no exponent part and no hexadecimal or octal prefix: "1e3" gives 1 and "0x1A" gives 0;
// - only the ASCII digits count: other scripts' digits end the number like letters;
// - the value is the nearest double (correctly rounded) to the decimal number, however many
//   digits it has;
// - a number too large for a double (one that rounds beyond the largest double, about
//   1.8e308, e.g. a 400-digit number) gives +infinity, or -infinity with a "-" in front;
// - a number too small for a double (below about 2.5e-324, e.g. "0." followed by 400 zeros and
//   a "1") gives 0, with its sign ("-0" gives -0.0, which equals 0); numbers between that and
//   the smallest normal double keep their subnormal value;
// - there is no length limit: a number of millions of digits is read in one pass.
double LeadingNumber(const QString& text);

}  // namespace quorrin::check
