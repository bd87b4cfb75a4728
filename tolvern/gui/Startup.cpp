#include "tolvern/gui/Startup.h"

#include "tolvern/app/ChildSetup.h"
#include "tolvern/app/HeadlessView.h"
#include "tolvern/app/Relaunch.h"
#include "tolvern/app/RunFolders.h"
#include "tolvern/app/StartupLog.h"
#include "tolvern/gui/ProgressWindow.h"
#include "tolvern/gui/Resources.h"
#include "tolvern/options/Options.h"
#include "tolvern/run/UpdateRun.h"
#include "vyr/updater/gui/Application.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

namespace tolvern {

namespace {
bool hasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int runChild(const QStringList &arguments)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Yelmar IT"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("yelmar.invalid"));
    QCoreApplication::setApplicationName(QStringLiteral("tolvern"));
    initResources();
    QTranslator german;
    if (QLocale::system().language() == QLocale::German && german.load(QStringLiteral(":/lang/tolvern_de.qm")))
        QCoreApplication::installTranslator(&german);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/images/tolvern.png")));

    Options options = Options::parse(arguments);
    applyUpdateXml(options);
    const UpdaterSettings settings = UpdaterSettings::read();
    const QString url = checksumUrl(options, settings);

    const bool withWindow = hasScreen();
    int status = 1;
    {
        // Declared before the run: the run's worker reports to them until the run is gone.
        ProgressWindow window;
        HeadlessView headless;
        UpdateView *view = withWindow ? static_cast<UpdateView *>(&window) : &headless;
        UpdateRun run(view);
        window.setRun(&run);
        headless.setRun(&run);
        if (!options.product.isEmpty())
            run.headers.insert(QStringLiteral("User-Agent"), userAgent(options.product));
        run.dir = options.dir;
        run.url = url;
        run.path = options.path;
        run.exec = options.exec;
        run.server = settings.server;
        run.caFile = settings.caFile;
        window.setName(options.name);
        if (withWindow)
            window.show();
        run.start();
        status = QCoreApplication::exec();
    } // the run joins its worker and removes its files here
    return status;
}
} // namespace

int startup(int argc, char **argv)
{
    vyr::Application app(argc, argv);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    bool child = false;
    for (const QString &argument : qAsConst(arguments)) {
        startupLog(argument + QLatin1Char('\n'));
        if (argument == QLatin1String(childMarker)) {
            child = true;
            break;
        }
    }
    const QString program = QCoreApplication::applicationFilePath();
    // The marker counts only in our own private copy: a child running from the
    // installation would remove the installation's files when it ends.
    if (child && !Relaunch::isPrivateCopy(program))
        child = false;
    if (!child)
        return Relaunch::runParent(arguments, program);

    // The private folder's lock stays with this process only: programs the run starts
    // must not keep it alive after the run.
    RunFolders::keepLockFromChildren(QFileInfo(program).absolutePath());
    const int status = runChild(arguments);
    QDir(QFileInfo(program).absolutePath()).removeRecursively();
    return status;
}

} // namespace tolvern
