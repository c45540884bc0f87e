#pragma once

#include "store/Cipher.h"

#include <QString>

#include <array>
#include <cstddef>
#include <string_view>

// Every key of the settings file, described once: its name, its kind, its default, its range or
// choices and the wording of what it must be. Writing a new file, reading one and the messages of
// a malformed value are loops over this table (SettingFile.h); where each value goes in the
// program's settings is app/Settings.cpp's binding of the same key.
namespace quorrin::settings {

enum class SettingKind {
    Cipher,   // a generated value of a fixed length from an alphabet; missing or malformed: refused
    Program,  // a program's name or path; empty or absent: the default
    Text,     // any single text; absent: the default
    Switch,   // 1 or 0
    Whole,    // a whole number, plain decimal digits, from lowest to highest
    Decimal,  // a number with up to three decimals, from lowest to highest
    Choice,   // one of the texts of choices; the value is its position
};

// Where a key stands in the Settings window; a Cipher key is in none and is never shown there.
enum class SettingGroup {
    None,
    SshClient,  // the SSH client, its programs and the key file
    Checking,   // the check of the servers
    Alerts,     // the desktop notifications and the alert command
    Desktop,    // the tray icon
    History,    // the history file
};

// When a change made while the monitor runs takes effect.
enum class SettingTakes {
    NextProbe,  // from the next probe (or the next login, terminal or alert) on
    AtOnce,     // as soon as it is saved
    Restart,    // at the monitor's next start
};

// The keys of the program's table, in its order.
enum class Key {
    CipherKey,
    PasswordPrefix,
    PasswordSuffix,
    PlinkProgram,
    PuttyProgram,
    ConsoleTerminal,
    KeyFile,
    ProbeTimeLimit,
    DesktopNotifications,
    AlertCommand,
    ConcurrentProbes,
    TrayIcon,
    CloseToTray,
    HistoryDays,
    SshClient,
    SshProgram,
    ReuseConnections,
    HealthChecks,
    DiskWarnPercent,
    DiskCriticalPercent,
    MemoryWarnPercent,
    MemoryCriticalPercent,
    LoadWarnPerCpu,
    Count
};

constexpr std::size_t kSettingCount = static_cast<std::size_t>(Key::Count);
constexpr int kNoRow = -1;
constexpr std::size_t kMaximumChoices = 4;

struct SettingDescriptor {
    Key key;  // its own key in the program's table; Key::Count in a table of a test's own
    std::string_view name;
    SettingKind kind;
    // Program, Text: the text written into a new file. Switch, Whole, Decimal: defaultNumber;
    // Choice: the position of the default among choices.
    std::string_view defaultText = {};
    double defaultNumber = 0;
    double lowest = 0;
    double highest = 0;
    // Cross-checks: the rows (earlier ones of the same table) whose values are this one's lowest
    // and highest.
    int lowestFrom = kNoRow;
    int highestFrom = kNoRow;
    std::array<std::string_view, kMaximumChoices> choices = {};
    // Whole, Decimal, Cipher: what the value must be, for the message; %1 is the lowest (or the
    // length), %2 the highest.
    std::string_view form = {};
    // Cipher: the length, the alphabet a new value is drawn from, and the rule it must follow.
    qsizetype length = 0;
    std::string_view alphabet = {};
    bool (*isValid)(const QByteArray&) = nullptr;
    // The Settings window: the group the key stands in, its label (an empty one shows the key's
    // name) and when a change takes effect.
    SettingGroup group = SettingGroup::None;
    std::string_view label = {};
    SettingTakes takes = SettingTakes::NextProbe;
};

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kLettersAndDigits = "abcdefghijklmnopqrstuvwxyz0123456789";

constexpr int row(Key key)
{
    return static_cast<int>(key);
}

// The program's settings. A new key is a value of Key, a row here, and a line of the binding in
// app/Settings.cpp; the manual page's list of keys follows this order.
inline constexpr std::array<SettingDescriptor, kSettingCount> kSettings = {{
    {.key = Key::CipherKey,
     .name = "CipherKey",
     .kind = SettingKind::Cipher,
     .form = "exactly %1 characters, each a lower-case letter or a digit",
     .length = store::kCipherKeyLength,
     .alphabet = kLettersAndDigits,
     .isValid = store::isValidCipherKey},
    {.key = Key::PasswordPrefix,
     .name = "PasswordPrefix",
     .kind = SettingKind::Cipher,
     .form = "exactly %1 lower-case letters",
     .length = store::kPasswordPrefixLength,
     .alphabet = kLetters,
     .isValid = store::isValidPasswordPrefix},
    {.key = Key::PasswordSuffix,
     .name = "PasswordSuffix",
     .kind = SettingKind::Cipher,
     .form = "exactly %1 lower-case letters",
     .length = store::kPasswordSuffixLength,
     .alphabet = kLetters,
     .isValid = store::isValidPasswordSuffix},
    {.key = Key::PlinkProgram,
     .name = "PlinkProgram",
     .kind = SettingKind::Program,
     .defaultText = "plink",
     .group = SettingGroup::SshClient,
     .label = "plink program"},
    {.key = Key::PuttyProgram,
     .name = "PuttyProgram",
     .kind = SettingKind::Program,
     .defaultText = "putty",
     .group = SettingGroup::SshClient,
     .label = "putty program"},
    // Empty: "x-terminal-emulator", else "xterm".
    {.key = Key::ConsoleTerminal,
     .name = "ConsoleTerminal",
     .kind = SettingKind::Program,
     .group = SettingGroup::SshClient,
     .label = "Terminal program (empty: x-terminal-emulator)"},
    {.key = Key::KeyFile,
     .name = "KeyFile",
     .kind = SettingKind::Text,
     .group = SettingGroup::SshClient,
     .label = "Key file",
     .takes = SettingTakes::Restart},
    {.key = Key::ProbeTimeLimit,
     .name = "ProbeTimeLimit",
     .kind = SettingKind::Whole,
     .defaultNumber = 60,
     .lowest = 0,
     .highest = 86400,
     .form = "whole seconds from %1 to %2 (0: no time limit)",
     .group = SettingGroup::Checking,
     .label = "Time limit of a probe (s)"},
    {.key = Key::DesktopNotifications,
     .name = "DesktopNotifications",
     .kind = SettingKind::Switch,
     .defaultNumber = 1,
     .group = SettingGroup::Alerts,
     .label = "Desktop notifications",
     .takes = SettingTakes::AtOnce},
    {.key = Key::AlertCommand,
     .name = "AlertCommand",
     .kind = SettingKind::Text,
     .group = SettingGroup::Alerts,
     .label = "Alert command",
     .takes = SettingTakes::AtOnce},
    {.key = Key::ConcurrentProbes,
     .name = "ConcurrentProbes",
     .kind = SettingKind::Whole,
     .defaultNumber = 1,
     .lowest = 1,
     .highest = 64,
     .form = "a whole number from %1 to %2 (1: one server after the other)",
     .group = SettingGroup::Checking,
     .label = "Probes at once",
     .takes = SettingTakes::NextProbe},
    {.key = Key::TrayIcon,
     .name = "TrayIcon",
     .kind = SettingKind::Switch,
     .defaultNumber = 1,
     .group = SettingGroup::Desktop,
     .label = "Icon in the tray",
     .takes = SettingTakes::AtOnce},
    {.key = Key::CloseToTray,
     .name = "CloseToTray",
     .kind = SettingKind::Switch,
     .defaultNumber = 0,
     .group = SettingGroup::Desktop,
     .label = "Close to the tray",
     .takes = SettingTakes::AtOnce},
    {.key = Key::HistoryDays,
     .name = "HistoryDays",
     .kind = SettingKind::Whole,
     .defaultNumber = 90,
     .lowest = 1,
     .highest = 3650,
     .form = "whole days from %1 to %2",
     .group = SettingGroup::History,
     .label = "Number of days kept",
     .takes = SettingTakes::Restart},
    // The order of the choices is that of remote::SshClient.
    {.key = Key::SshClient,
     .name = "SshClient",
     .kind = SettingKind::Choice,
     .defaultNumber = 0,
     .choices = {"plink", "openssh"},
     .group = SettingGroup::SshClient,
     .label = "SSH client",
     .takes = SettingTakes::Restart},
    {.key = Key::SshProgram,
     .name = "SshProgram",
     .kind = SettingKind::Program,
     .defaultText = "ssh",
     .group = SettingGroup::SshClient,
     .label = "ssh program",
     .takes = SettingTakes::Restart},
    {.key = Key::ReuseConnections,
     .name = "ReuseConnections",
     .kind = SettingKind::Whole,
     .defaultNumber = 3600,
     .lowest = 0,
     .highest = 86400,
     .form = "whole seconds from %1 to %2 (0: no connection is kept open)",
     .group = SettingGroup::SshClient,
     .label = "Keep connections open (s)"},
    // The status probe also brings back the server's disks, memory, load, failed units and a
    // pending reboot; 0: the RAID and backup command alone.
    {.key = Key::HealthChecks,
     .name = "HealthChecks",
     .kind = SettingKind::Switch,
     .defaultNumber = 1,
     .group = SettingGroup::Checking,
     .label = "Check disks, memory, load, units and reboots"},
    // A filesystem or its inodes this full is a warning, and critical from the next one.
    {.key = Key::DiskWarnPercent,
     .name = "DiskWarnPercent",
     .kind = SettingKind::Whole,
     .defaultNumber = 90,
     .lowest = 1,
     .highest = 100,
     .form = "a whole percentage from %1 to %2",
     .group = SettingGroup::Checking,
     .label = "Disk warning at (%)"},
    {.key = Key::DiskCriticalPercent,
     .name = "DiskCriticalPercent",
     .kind = SettingKind::Whole,
     .defaultNumber = 95,
     .lowest = 1,
     .highest = 100,
     .lowestFrom = row(Key::DiskWarnPercent),
     .form = "a whole percentage from %1 to %2",
     .group = SettingGroup::Checking,
     .label = "Disk critical at (%)"},
    // Memory available below this share of the total is a warning, and critical below the next.
    {.key = Key::MemoryWarnPercent,
     .name = "MemoryWarnPercent",
     .kind = SettingKind::Whole,
     .defaultNumber = 10,
     .lowest = 0,
     .highest = 100,
     .form = "a whole percentage from %1 to %2",
     .group = SettingGroup::Checking,
     .label = "Memory warning below (%)"},
    {.key = Key::MemoryCriticalPercent,
     .name = "MemoryCriticalPercent",
     .kind = SettingKind::Whole,
     .defaultNumber = 5,
     .lowest = 0,
     .highest = 100,
     .highestFrom = row(Key::MemoryWarnPercent),
     .form = "a whole percentage from %1 to %2",
     .group = SettingGroup::Checking,
     .label = "Memory critical below (%)"},
    // The 15-minute load per processor above which a server is a warning.
    {.key = Key::LoadWarnPerCpu,
     .name = "LoadWarnPerCpu",
     .kind = SettingKind::Decimal,
     .defaultNumber = 2,
     .lowest = 0.1,
     .highest = 100,
     .form = R"(a decimal number from %1 to %2 ("2", "1.5"))",
     .group = SettingGroup::Checking,
     .label = "Load warning per processor"},
}};

constexpr const SettingDescriptor& setting(Key key)
{
    return kSettings[static_cast<std::size_t>(key)];
}

// Each row stands at its key's position, and a cross-check names an earlier row of a kind that
// holds a number.
constexpr bool tableIsOrdered()
{
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        const SettingDescriptor& descriptor = kSettings[i];
        if (static_cast<std::size_t>(descriptor.key) != i)
            return false;
        for (const int from : {descriptor.lowestFrom, descriptor.highestFrom}) {
            if (from != kNoRow && (from < 0 || static_cast<std::size_t>(from) >= i))
                return false;
        }
    }
    return true;
}
static_assert(tableIsOrdered(), "every row of kSettings stands at its key's position");

// A Cipher row is in no group of the Settings window, every other row is in one.
constexpr bool everyRowHasItsGroup()
{
    for (const SettingDescriptor& descriptor : kSettings) {
        if ((descriptor.kind == SettingKind::Cipher) != (descriptor.group == SettingGroup::None))
            return false;
    }
    return true;
}
static_assert(everyRowHasItsGroup(), "every row of kSettings but a Cipher row names its group in the window");

constexpr int defaultWhole(Key key)
{
    return static_cast<int>(setting(key).defaultNumber);
}

constexpr int highestWhole(Key key)
{
    return static_cast<int>(setting(key).highest);
}

constexpr double defaultDecimal(Key key)
{
    return setting(key).defaultNumber;
}

constexpr bool defaultSwitch(Key key)
{
    return setting(key).defaultNumber != 0;
}

inline QString text(std::string_view value)
{
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

inline QString defaultText(Key key)
{
    return text(setting(key).defaultText);
}

// The key's name, for a message or a help text that names the setting.
inline QString name(Key key)
{
    return text(setting(key).name);
}

}  // namespace quorrin::settings
