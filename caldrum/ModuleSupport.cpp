/*
 * Gives the host program a support module through two C functions, one that returns a shared
 * factory and one that deletes it. The factory registers the embedded resources and creates
 * modules that share its information object. At startup a module reads the settings, installs the
 * crash handler and links application exit to stopping update checks. It then runs the update
 * command, unless that is switched off or the stored day is today or later. On destruction the
 * thread hook is taken out before the crash handler goes.
 */
#include "caldrum/ModuleSupport.h"

#include "caldrum/NativeCommands.h"
#include "caldrum/SupportSettings.h"
#include "caldrum/commands/UpdateCheck.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/modules/InformationObject.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"

#include "vyr/crash/CrashHandler.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <sys/stat.h>

static void initSupportResources()
{
    // Q_INIT_RESOURCE must be used outside any namespace.
    Q_INIT_RESOURCE(caldrum);
}

static void cleanupSupportResources()
{
    Q_CLEANUP_RESOURCE(caldrum);
}

namespace vyr {
namespace support {

namespace {

const char *const Category = "Support";

// Creates the folder and its missing parents, each new one readable by its owner only
// (crash reports hold stack memory, paths and the user's name). True when it is a
// folder afterwards.
bool makePrivateFolder(const QString &path)
{
    // A relative path is resolved and any ".." removed first, so the loop below can build each
    // parent from the root.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir())
        return true;
    // With /home/u present and /home/u/a/b wanted, the loop passes over the first two parts and
    // creates a and then b. Folders that already exist keep their permissions.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        if (QFileInfo(current).isDir())
            continue;
        // The mode is given at creation, so a new folder is never open to others, not even
        // briefly. A plain file of the same name makes mkdir fail and ends the attempt.
        if (::mkdir(QFile::encodeName(current).constData(), 0700) != 0)
            return false;
    }
    return QFileInfo(absolute).isDir();
}

} // namespace

ModuleSupport::ModuleSupportFactory *ModuleSupport::ModuleSupportFactory::mp_Instance = nullptr;

ModuleSupport::ModuleSupportFactory *ModuleSupport::ModuleSupportFactory::getInstance()
{
    if (!mp_Instance)
        mp_Instance = new ModuleSupportFactory();
    return mp_Instance;
}

ModuleSupport::ModuleSupportFactory::ModuleSupportFactory()
{
    // Registered before the information object is built, since that refers to the icon and pages
    // inside these resources.
    initSupportResources();
    mp_InformationObject = new qel::main::InformationObject(
        QStringLiteral("Implements some support functionality like calling a crash handler or checking online for "
                       "updates."),
        QStringLiteral("Support"), QStringLiteral(":/caldrum/support.png"),
        QUrl(QStringLiteral("qrc:///caldrum/authors.html")), QUrl(QStringLiteral("qrc:///caldrum/vyrlicense.html")));
}

ModuleSupport::ModuleSupportFactory::~ModuleSupportFactory()
{
    cleanupSupportResources();
    // Clearing the pointer keeps getInstance from returning a deleted factory; its next call
    // builds a new one.
    if (mp_Instance == this)
        mp_Instance = nullptr;
}

qel::main::Module *ModuleSupport::ModuleSupportFactory::createModule()
{
    return new ModuleSupport(mp_InformationObject);
}

ModuleSupport::ModuleSupport(qel::main::InformationObject *information) : Module(information)
{
}

ModuleSupport::~ModuleSupport()
{
    // The hook was set together with the handler, so it is removed only if there is one, and
    // first, so that no new command calls it while the handler is being destroyed.
    if (mp_CrashHandler)
        qel::main::CommandProcessor::setThreadStartHook(nullptr);
    mp_CrashHandler.reset();
}

void ModuleSupport::doStartupActions(StatusCallback status)
{
    if (!status)
        QEL_THROW(QStringLiteral("The support module was started without a status callback"));
    status(QStringLiteral("Initializing support module"));

    QSettings *settings = qelSettings();
    const int dumpType = settings->value(DumpTypeKey, 0).toInt();
    QString dumpDir = settings->value(DumpDirKey, QString()).toString();

    // A repeated call keeps the existing handler and hook, while the dump type is applied again
    // each time.
    if (!mp_CrashHandler) {
        mp_CrashHandler.reset(new CrashHandler());
        // Command threads get their signal stack before each command, so a stack
        // overflow there is reported too.
        qel::main::CommandProcessor::setThreadStartHook(&CrashHandler::prepareThread);
    }
    CrashHandler::setDumpType(dumpType);
    // A folder that cannot be made does not stop startup: the path is cleared, so the call to
    // setDumpDir below is skipped as it is for an empty setting.
    if (!dumpDir.isEmpty() && !makePrivateFolder(dumpDir)) {
        QEL_LOG(qel::log::Warning, Category, "DEBUG could not create dump dir");
        dumpDir.clear();
    }
    if (!dumpDir.isEmpty())
        CrashHandler::setDumpDir(dumpDir.toStdWString());

    // Exit stops a check under way rather than wait for a server that does not answer.
    if (!mp_QuitWatch && QCoreApplication::instance()) {
        // This object is the context of the connection, so destroying it with the module also
        // disconnects the slot. Its presence keeps a second call from connecting twice.
        mp_QuitWatch = std::make_unique<QObject>();
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, mp_QuitWatch.get(),
                         &vyr::commands::support::UpdateCheck::stopRunningChecks);
    }

    if (!settings->value(UpdateCheckKey, true).toBool())
        return;
    // No stored day reads as an invalid date, earlier than any day.
    const QDate last = settings->value(LastUpdateCheckKey).toDate();
    // A stored day in the future also skips the check, for instance after the clock was set back:
    // with 10 May stored, 8 May does not run it.
    if (last.isValid() && last >= QDate::currentDate()) {
        QEL_LOG(qel::log::Notice, Category, "Skipping check for updates, because we have already checked today.");
        return;
    }
    NativeCommands::run(QStringLiteral("updatecheck"));
}

} // namespace support
} // namespace vyr

extern "C" {

qel::main::ModuleFactory *getFactory()
{
    return vyr::support::ModuleSupport::ModuleSupportFactory::getInstance();
}

void recycleFactory()
{
    delete vyr::support::ModuleSupport::ModuleSupportFactory::getInstance();
}

}
