/*
 * Evaluates registry conditions against INI files. RegistrySpec::parse turns the text into a spec,
 * fileOf maps its root to a file, and check looks for the group, the value and the expected text
 * in that order, stopping at the first that decides the answer.
 */
#include "tolvern/actions/Registry.h"

#include "vyr/updater/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace tolvern {

bool RegistrySpec::parse(const QString &text, RegistrySpec *spec)
{
    RegistrySpec result;
    if (text.startsWith(QLatin1String("HKLM")))
        result.root = LocalMachine;
    else if (text.startsWith(QLatin1String("HKCU")))
        result.root = CurrentUser;
    else
        return false;
    // Skips the four letters of the root and one separator, whatever character that is.
    QString rest = text.mid(5);
    if (rest.endsWith(QLatin1Char('/'))) {
        rest.chop(1);
        result.key = rest;
    } else {
        // "HKLM/Software/App/Version#2" gives the key "Software/App", the value name "Version" and
        // the expected text "2". Without any "/" the key stays empty, which check refuses.
        const int slash = rest.lastIndexOf(QLatin1Char('/'));
        result.key = slash < 0 ? QString() : rest.left(slash);
        QString name = rest.mid(slash + 1);
        const int hash = name.indexOf(QLatin1Char('#'));
        // "Name#" also sets hasExpected and so demands an empty text, while "Name" only asks that
        // the value exists.
        if (hash >= 0) {
            result.hasExpected = true;
            result.expected = name.mid(hash + 1);
            name = name.left(hash);
        }
        result.valueName = name;
    }
    *spec = result;
    return true;
}

QString Registry::fileOf(RegistrySpec::Root root)
{
    if (root == RegistrySpec::CurrentUser) {
        QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (home.isEmpty())
            home = QDir::homePath() + QStringLiteral("/.config");
        return home + QStringLiteral("/tolvern/hkcu.ini");
    }
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").section(QLatin1Char(':'), 0, 0);
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    return dirs + QStringLiteral("/tolvern/hklm.ini");
}

bool Registry::check(const RegistrySpec &spec)
{
    const QString file = fileOf(spec.root);
    // QSettings would take a missing file for an empty store without reporting an error.
    if (!QFileInfo(file).isFile())
        return false;
    QSettings store(file, QSettings::IniFormat);
    if (store.status() != QSettings::NoError)
        return false;
    const QString key = spec.key;
    if (key.isEmpty() || key.contains(QLatin1String("//")))
        return false;
    store.beginGroup(key);
    // A group is known only through its contents, so a key with neither values nor subkeys counts
    // as absent.
    const bool keyExists = !store.childKeys().isEmpty() || !store.childGroups().isEmpty();
    if (!keyExists)
        return false;
    if (spec.valueName.isEmpty())
        return true;
    if (spec.valueName.contains(QLatin1Char('/')) || !store.contains(spec.valueName))
        return false;
    if (!spec.hasExpected)
        return true;
    const QVariant value = store.value(spec.valueName);
    // QSettings reads an unquoted INI value with commas, such as 1,2, as a string list, which has
    // no single text to compare.
    if (value.type() != QVariant::String) {
        vyr::log::warning(QCoreApplication::translate("ProgressWindow",
                                                      "Invalid registry key type detected. Can only handly string values!"));
        return false;
    }
    return value.toString() == spec.expected;
}

} // namespace tolvern
