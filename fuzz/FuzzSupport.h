#pragma once

// Shared set-up of the fuzz targets: a Qt core application (some readers post events or
// use the application's thread), logging muted so the fuzzer's output stays readable,
// and a check that stops the run when a property the reader promises is broken.

#include "kernel/util/Logger.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void initialise()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    // Only misuse reports (level 0) reach stderr; the failures the inputs provoke do not.
    auto *logger = qel::log::Logger::getInstance();
    logger->setSinkLevel(logger->stderrSinkId(), qel::log::Misuse);
}

/// An application of that kind on the offscreen platform (no display needed), made
/// before the common set-up unless one exists.
template <class Application>
inline void initialiseApplication()
{
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        new Application(argc, argv);
    }
    initialise();
}

/// For readers that lay text out or read pictures: a GUI application.
inline void initialiseGui()
{
    initialiseApplication<QGuiApplication>();
}

/// Ends the run loudly: the fuzzer keeps the input that got here.
[[noreturn]] inline void broken(const QString &what)
{
    std::fprintf(stderr, "property broken: %s\n", qPrintable(what));
    std::abort();
}

} // namespace fuzz
