#pragma once

#include <QString>

namespace tolvern {

/// A registry condition of "update.xml": "HKLM" or "HKCU", one separator, the key path with
/// "/" between names, then "/" alone (a key) or "/" and a value name, optionally with
/// "#" and the expected text.
struct RegistrySpec
{
    enum Root { LocalMachine, CurrentUser };
    Root root = CurrentUser;
    QString key;          ///< names separated by "/"
    QString valueName;    ///< empty for a key
    bool hasExpected = false;
    QString expected;

    /// False for a text that does not begin with "HKLM" or "HKCU".
    static bool parse(const QString &text, RegistrySpec *spec);
};

/// The registry conditions on Linux: the two roots are INI files, HKCU
/// $XDG_CONFIG_HOME/tolvern/hkcu.ini (~/.config by default) and HKLM
/// <first of $XDG_CONFIG_DIRS, else /etc/xdg>/tolvern/hklm.ini; the key path is the group,
/// the value name the key. Read only.
class Registry
{
public:
    static QString fileOf(RegistrySpec::Root root);
    /// Whether the condition holds: the key exists; the value exists; its text equals the
    /// expected one (only plain strings: a value read as a list warns "Invalid registry key
    /// type detected. Can only handly string values!" and fails).
    static bool check(const RegistrySpec &spec);
};

} // namespace tolvern
