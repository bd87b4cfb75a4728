#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

/// Where the build puts the file-format plug-ins.
inline QString ioPluginFolder()
{
    return qEnvironmentVariable("QEL_BIN_DIR") + "/plugins/io";
}

/// The warnings and critical messages caught by captureWarnings, oldest first.
inline QStringList g_Warnings;

/// A Qt message handler that keeps warnings and critical messages in g_Warnings: the
/// importer and exporter report failures that way.
inline void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        g_Warnings << message;
}

} // namespace testsupport
