#include "kernel/main/app/Init.h"

#include "kernel/main/commands/FrameworkCommands.h"
#include "kernel/main/app/MainWindow.h"
#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/app/MenuAndToolbarManager.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/ProgrammDescription.h"
#include "kernel/main/script/ScriptRunner.h"
#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/util/Logger.h"

#include <QApplication>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>

#include <csignal>
#include <memory>

namespace qel {

namespace {
const char *const Category = "Init";

struct Options
{
    QString script;
    bool quit = false;
};

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--script") && i + 1 < arguments.size())
            options.script = arguments.at(++i);
        else if (argument.startsWith(QLatin1String("--script=")))
            options.script = argument.mid(9);
        else if (argument == QLatin1String("--quit"))
            options.quit = true;
    }
    return options;
}
} // namespace

int init(int argc, char **argv, main::ProgrammDescription *description)
{
    // A write past the file-size limit (ulimit -f, a quota) must fail like a full disk, with
    // "File too large", so that the line fails, the old file stays whole and the session
    // with its unsaved work goes on; by default the signal would end the program at once.
    std::signal(SIGXFSZ, SIG_IGN);
    static int applicationArgc;
    applicationArgc = argc;
    // Every GL view shares its objects (display lists) with every other, also across top-level windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(applicationArgc, argv);
    std::unique_ptr<main::ProgrammDescription> fallback;
    if (!description) {
        fallback = std::make_unique<main::ProgrammDescription>();
        description = fallback.get();
    }
    QApplication::setApplicationName(description->getProgramName());
    QApplication::setApplicationVersion(description->getVersion());
    QApplication::setWindowIcon(description->getWindowIcon());

    main::Overseer *overseer = main::Overseer::getInstance();
    overseer->setProgrammDescription(description);
    const Options options = parseOptions(QApplication::arguments());
    const bool headless = main::Overseer::isHeadless();
    // A run that ends by itself has nobody at the screen to answer questions.
    main::Overseer::setUnattended(options.quit);

    main::OutputConsole *console = overseer->getOutputConsole();

    std::unique_ptr<QSplashScreen> splash;
    if (description->getOption1() && !headless && !description->getLogo().isNull()) {
        splash = std::make_unique<QSplashScreen>(description->getLogo());
        splash->show();
    }
    auto status = [&splash](const QString &text) {
        QEL_LOG(log::Information, Category, "%s", qPrintable(text));
        if (splash) {
            splash->showMessage(text, Qt::AlignBottom | Qt::AlignLeft);
            QCoreApplication::processEvents();
        }
    };

    main::startApplication(main::ModuleManager::defaultPluginDirectory(), status);
    QMainWindow *window = overseer->getMainWindow();
    window->show();
    if (splash)
        splash->finish(window);
    splash.reset();
    console->appendPlainText(QObject::tr("%1 %2 (build %3) started")
                                 .arg(description->getProgramName(), description->getVersion(),
                                      description->getBuild()));

    // A run without a screen has nobody to close the window: it ends after its script.
    const bool quitAfterScript = options.quit || (headless && !options.script.isEmpty());
    main::ScriptRunner runner;
    QObject::connect(&runner, &main::ScriptRunner::finished, &app, [&](int failures) {
        QEL_LOG(log::Information, Category, "Script finished with %d failed line(s)", failures);
        if (quitAfterScript)
            overseer->requestQuit(0);
    });
    QTimer::singleShot(0, &app, [&] {
        if (!options.script.isEmpty())
            runner.startFile(options.script);
        else if (options.quit)
            overseer->requestQuit(0);
    });

    const int result = app.exec();

    runner.stopAndWait();
    main::stopApplication();
    overseer->setProgrammDescription(nullptr);
    return result;
}

} // namespace qel
