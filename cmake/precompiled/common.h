// Outside headers that nearly every unit of the project includes, parsed once per library
// (and once for all tests) instead of once per unit. Only headers of the standard library,
// Eigen and Qt's non-widget modules belong here: a project header would rebuild a whole
// target whenever it changes, the export macros depend on the target, and widget headers
// stay out so that code outside gui/ still fails to build when it reaches for a widget.
#pragma once

#ifdef __cplusplus
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// Targets that do not use a library do not see its include folder.
#if __has_include(<Eigen/Core>)
#include <Eigen/Core>
#endif

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QLocale>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#ifdef QT_GUI_LIB
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QKeySequence>
#endif
#endif
