#pragma once

// For targets that draw through graphics scenes, which need a QApplication rather than the
// QGuiApplication of fuzz::initialiseGui.

#include "fuzz/FuzzSupport.h"

#include <QApplication>

namespace fuzz {

inline void initialiseWidgets()
{
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    initialiseGui();
}

} // namespace fuzz
