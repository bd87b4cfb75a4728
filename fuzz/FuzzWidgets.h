#pragma once

// For targets that draw through graphics scenes, which need a QApplication rather than the
// QGuiApplication of fuzz::initialiseGui.

#include "fuzz/FuzzSupport.h"

#include <QApplication>

namespace fuzz {

inline void initialiseWidgets()
{
    initialiseApplication<QApplication>();
}

} // namespace fuzz
