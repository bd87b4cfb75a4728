// The update actions of a downloaded "update.xml": registry conditions, plug-in calls and
// deletions, run by the worker before and after the installation.

#include "tolvern/actions/CallText.h"
#include "tolvern/actions/Registry.h"
#include "tolvern/actions/UpdatePluginContext.h"
#include "tolvern/run/PathCheck.h"
#include "tolvern/run/UpdateRun.h"
#include "tolvern/run/UpdateView.h"
#include "vyr/updater/config/Config.h"
#include "vyr/updater/config/Node.h"
#include "vyr/updater/io/HttpClient.h"
#include "vyr/updater/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryFile>

#include <vector>

namespace tolvern {

namespace {
// Looks the text up under the context "ProgressWindow", so new texts here need their translations
// in that context; Qt hands back the source text when it finds none.
QString tr(const char *text)
{
    return QCoreApplication::translate("ProgressWindow", text);
}

using namespace vyr::log;
using vyr::config::Node;

// Collects the values of the children called name; without such children the list is empty, so the
// loops over it simply do nothing.
QStringList textsOf(const Node *node, const char *name)
{
    QStringList texts;
    for (const Node *child : node->getChildren(QLatin1String(name)))
        texts.append(child->getValue());
    return texts;
}

/// A library or folder name from "update.xml": plain relative names only. Why one is
/// refused, in words for the log; empty for a plain name.
QString nameRefusal(const QString &name)
{
    return PathCheck::shapeRefusal(name);
}
} // namespace

// Control moves on from inside: when the actions succeed, runActionsOf calls installFiles itself,
// so nothing may be queued after this call as if the installation were still to come.
void UpdateRun::runPreActions()
{
    runActionsOf(QStringLiteral("preactions"), true);
}

void UpdateRun::runPostActions()
{
    runActionsOf(QStringLiteral("postactions"), false);
}

// Runs one action element of the downloaded update.xml and then picks the next step of the run.
// With no update.xml among the downloads, or no such element in it, error stays false and the run
// goes on.
void UpdateRun::runActionsOf(const QString &element, bool pre)
{
    bool error = false;
    const auto update = m_Downloads.constFind(QStringLiteral("update.xml"));
    if (update != m_Downloads.constEnd()) {
        vyr::config::Config config;
        if (config.load(update.value()->fileName())) {
            if (const Node *actions = config.getNode(element)) {
                info(QLatin1Char('\n') + (pre ? tr("Executing pre-actions") : tr("Executing post-actions")));
                mp_View->setProgress(-1);
                runActions(actions, error);
            }
        }
    }
    // An abort request counts like a failed action, even when all actions went through.
    if (!error && !abortRequested()) {
        if (pre)
            installFiles();
        else
            checkForRestart();
        return;
    }
    mp_View->setProgress(0);
    // failure() gives the first problem noted, so this text becomes the reported reason only when
    // no earlier warning was kept, for instance when a plug-in function just returned false or the
    // user aborted.
    warning(tr("Update aborted"));
    cleanup();
    mp_View->finish(failure());
}

// Works through the actions in turn and stops at the first failed plug-in call or plug-in
// download; what earlier actions did stays done. Problems with deletions are only warned about and
// leave error alone. Elements of other kinds are passed over.
void UpdateRun::runActions(const Node *actions, bool &error)
{
    for (const Node *action : actions->getChildren(QString())) {
        const QString kind = action->getName();
        if (kind == QLatin1String("registry") || kind == QLatin1String("plugin")) {
            bool conditionsHold = true;
            // All conditions must hold. Only specs starting with HKLM or HKCU are tested; others
            // have no influence. A spec that can't be parsed counts as not existing, so it fails
            // here but passes under "ifnotexists".
            for (const QString &spec : textsOf(action, "ifexists")) {
                if ((spec.startsWith(QLatin1String("HKLM")) || spec.startsWith(QLatin1String("HKCU"))) && !checkRegistry(spec)) {
                    conditionsHold = false;
                    break;
                }
            }
            if (conditionsHold) {
                for (const QString &spec : textsOf(action, "ifnotexists")) {
                    if ((spec.startsWith(QLatin1String("HKLM")) || spec.startsWith(QLatin1String("HKCU"))) && checkRegistry(spec)) {
                        conditionsHold = false;
                        break;
                    }
                }
            }
            if (!conditionsHold) {
                message(tr("Skipping plugin operation."));
                continue;
            }
            if (kind == QLatin1String("registry"))
                continue; // its "update" and "delete" entries change nothing
            for (const QString &line : textsOf(action, "description"))
                message(QStringLiteral(" * ") + line);
            // The files must be in the work folder before the call below, because callPlugin loads
            // only libraries listed in m_SupportFiles.
            for (const QString &folder : textsOf(action, "download")) {
                message(QStringLiteral(" * ") + tr("Loading additional plugin update files."));
                if (!downloadPluginFiles(folder + QLatin1Char('/'))) {
                    error = true;
                    return;
                }
            }
            error = !callPlugin(action->getValue());
            if (error)
                return;
        } else if (kind == QLatin1String("delete")) {
            // Names are gathered first and deleted afterwards, so the description is logged only
            // when there is something to delete. A name given twice is taken once.
            QStringList noted;
            for (const QString &name : textsOf(action, "filename")) {
                if (noted.contains(name))
                    continue;
                // Refused before anything is looked at: whether a path outside the
                // installation exists is none of the update's business.
                const QString refusal = PathCheck::insideRefusal(dir, name);
                if (!refusal.isEmpty()) {
                    warning(tr("Refused to delete '%1': %2").arg(name, refusal));
                    continue;
                }
                // exists() follows symbolic links and is false for a dangling one; the second test
                // keeps such a link on the list.
                if (!QFileInfo::exists(dir + QLatin1Char('/') + name) && !QFileInfo(dir + QLatin1Char('/') + name).isSymLink())
                    continue;
                noted.append(name);
            }
            if (noted.isEmpty())
                continue;
            for (const QString &line : textsOf(action, "description"))
                message(QStringLiteral(" * ") + line);
            for (const QString &name : qAsConst(noted)) {
                message(QStringLiteral(" * ") + name);
                const QString absolute = dir + QLatin1Char('/') + name;
                const QFileInfo info(absolute);
                // A link to a folder also reports isDir, so it is sent to the other branch, which
                // removes the link and not its target. rmdir removes empty folders only; one with
                // contents stays and gives a warning.
                if (info.isDir() && !info.isSymLink()) {
                    if (!QDir().rmdir(absolute))
                        warning(tr("Couldn't delete directory: %1").arg(name));
                } else if (!QFile::remove(absolute)) {
                    warning(tr("Couldn't delete file: %1").arg(name));
                }
            }
        }
    }
}

bool UpdateRun::checkRegistry(const QString &spec)
{
    RegistrySpec parsed;
    return RegistrySpec::parse(spec, &parsed) && Registry::check(parsed);
}

// Checks the call's text, loads the library from the work folder and runs startUp, the named
// function and shutDown in that order. The result is the function's own; every refusal before that
// logs a warning and returns false.
bool UpdateRun::callPlugin(const QString &call)
{
    CallText parsed;
    if (!CallText::parse(call, &parsed) || parsed.function.isEmpty()) {
        warning(tr("Refused update-plugin call '%1': it names no library and function").arg(call));
        return false;
    }
    // The library as the call's text names it, up to the function's dot ("../x.run" names
    // "../x", which the first dot alone would hide).
    const QString head = call.left(call.indexOf(QLatin1Char('(')) < 0 ? call.size() : call.indexOf(QLatin1Char('(')));
    const QString named = head.left(head.lastIndexOf(QLatin1Char('.')));
    const QString refusal = named.isEmpty() ? QStringLiteral("the library name is empty") : nameRefusal(named + QStringLiteral(".so"));
    if (!refusal.isEmpty()) {
        warning(tr("Refused update-plugin '%1': %2").arg(named, refusal));
        return false;
    }
    const QString file = parsed.library + QStringLiteral(".so");
    // A file merely lying in the work folder is not enough; it must be listed as a support file of
    // this run.
    if (!m_SupportFiles.contains(file)) {
        warning(tr("Update-Plugin %1 was not found!").arg(parsed.library));
        return false;
    }
    QLibrary library(m_TempDir + QLatin1Char('/') + file);
    if (!library.load()) {
        warning(tr("Could not load update-plugin %1: %2").arg(parsed.library, library.errorString()));
        return false;
    }
    // All three symbols are resolved before any is called, so a library lacking one is unloaded
    // without having been started.
    auto startUp = reinterpret_cast<UpdatePluginStartUp>(library.resolve("startUp"));
    auto function = reinterpret_cast<UpdatePluginFunction>(library.resolve(parsed.function.toLocal8Bit().constData()));
    auto shutDown = reinterpret_cast<UpdatePluginShutDown>(library.resolve("shutDown"));
    if (!startUp || !shutDown) {
        library.unload();
        warning(tr("File seems not to be a valid tolvern-Plugin: %1").arg(parsed.library));
        return false;
    }
    if (!function) {
        library.unload();
        warning(tr("Could not find symbol %1 in plugin %2").arg(parsed.function, parsed.library));
        return false;
    }

    // The context carries bare pointers into these arrays and the vectors below, so they must live
    // until shutDown has returned.
    const QByteArray tempDir = QFile::encodeName(m_TempDir);
    const QByteArray installDir = QFile::encodeName(dir);
    std::vector<std::u16string> argumentTexts;
    std::vector<const char16_t *> argumentPointers;
    for (const QString &argument : qAsConst(parsed.arguments))
        argumentTexts.emplace_back(reinterpret_cast<const char16_t *>(argument.utf16()), size_t(argument.size()));
    // Pointers are taken only once argumentTexts is complete: growing the vector moves its
    // strings, and a short string's characters can sit inside the object, which would leave
    // earlier pointers dangling.
    for (const std::u16string &text : argumentTexts)
        argumentPointers.push_back(text.c_str());
    // The null entry marks the end, since no count is passed.
    argumentPointers.push_back(nullptr);
    UpdatePluginContext context;
    context.log = &UpdateRun::pluginLog;
    context.tempDir = tempDir.constData();
    context.installDir = installDir.constData();
    context.arguments = parsed.hasArguments ? argumentPointers.data() : nullptr;

    startUp(&context);
    // shutDown follows whatever the function returns, and a failed unload doesn't change the
    // result.
    const bool result = function();
    shutDown();
    if (!library.unload())
        warning(tr("Could not unload the tolvern-Plugin: %1").arg(parsed.library));
    return result;
}

// Fetches those entries of m_PluginFiles that start with prefix, which must end in a slash: "db/"
// takes "db/a.so" but not "dbx/a.so". No match counts as success.
bool UpdateRun::downloadPluginFiles(const QString &prefix)
{
    vyr::io::HttpClient client;
    configureClient(client);
    const QString refusal = nameRefusal(prefix.left(prefix.size() - 1));
    if (!refusal.isEmpty())
        warning(tr("Refused update-plugin folder '%1': %2").arg(prefix.left(prefix.size() - 1), refusal));
    bool ok = refusal.isEmpty();
    int k = 0;
    const QStringList entries = m_PluginFiles;
    for (const QString &entry : entries) {
        if (!ok)
            break;
        ++k;
        // Progress counts all entries, matching or not: the third of 8 gives 300 / 8 = 37. An
        // empty list never gets here, so there is no division by zero.
        mp_View->setProgress(int(qint64(k) * 100 / entries.size()));
        if (!entry.startsWith(prefix))
            continue;
        message(tr("Downloading file: %1").arg(entry));
        // Only the server's path has the "tolvern/" in front; the local copy is stored under the
        // entry's own name.
        const QString serverPath = QStringLiteral("tolvern/") + entry;
        const QSharedPointer<QTemporaryFile> file = fetchVerified(client, serverPath);
        if (!file || !storeSupportFile(*file, entry) || abortRequested())
            ok = false;
    }
    mp_View->setProgress(-1);
    mp_View->setDownloadProgress(0, ~quint64(0));
    return ok && !abortRequested();
}

void UpdateRun::pluginLog(const char *text, std::int32_t length)
{
    if (!text)
        return;
    // A negative length means the text ends at its null character. Trimming comes before the
    // prefix test, so leading blanks don't hide a prefix.
    const QString line = QString::fromUtf8(text, length < 0 ? -1 : int(length)).trimmed();
    struct Prefix
    {
        const char *text;
        unsigned int level;
    };
    static const Prefix prefixes[] = {{"Debug: ", Debug}, {"Warning: ", Warning}, {"Critical: ", Critical},
                                      {"Fatal: ", Fatal}, {"Info: ", Info}};
    // Prefixes match exactly, including case and the blank: "Warning: disk full" is logged as
    // "disk full" at level Warning.
    for (const Prefix &prefix : prefixes) {
        const QLatin1String p(prefix.text);
        if (!line.startsWith(p))
            continue;
        const QString rest = line.mid(p.size());
        if (prefix.level == Debug)
            return;
        if (prefix.level == Fatal)
            fatal(rest);
        write(rest, prefix.level);
        return;
    }
    message(line);
}

} // namespace tolvern
