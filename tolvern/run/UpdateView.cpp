/*
 * Writes the closing log lines of a run: an info line on success, a warning with the reason on
 * failure, or a two-line restart notice. The leading line break stays outside the translated text.
 */
#include "tolvern/run/UpdateView.h"

#include "vyr/updater/log/Log.h"

#include <QCoreApplication>

namespace tolvern {

namespace {
QString tr(const char *text)
{
    return QCoreApplication::translate("ProgressWindow", text);
}
} // namespace

void UpdateView::logFinish(const QString &failure)
{
    if (failure.isEmpty())
        vyr::log::info(QLatin1Char('\n') + tr("The update finished"));
    else
        vyr::log::warning(QLatin1Char('\n') + tr("The update failed: %1").arg(failure));
}

void UpdateView::logRestartNeeded()
{
    vyr::log::info(QLatin1Char('\n') + tr("Update finished without errors"));
    vyr::log::message(tr("The update needs to be restartet, because there is already a new version available."));
}

} // namespace tolvern
