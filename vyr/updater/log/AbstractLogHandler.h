#pragma once

#include "vyr/VyrExport.h"

#include <QObject>
#include <QString>

namespace vyr {
namespace log {

/// A log sink: gets every logged text with its level, on the thread that logged it.
class VYR_EXPORT AbstractLogHandler : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void log(const QString &text, unsigned int level) = 0;
};

} // namespace log
} // namespace vyr
