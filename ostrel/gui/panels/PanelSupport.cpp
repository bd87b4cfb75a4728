/*
 * Helpers shared by the element panels: they make docks on the application thread, turn scene
 * lengths into text and pass script lines to the Overseer.
 */
#include "ostrel/gui/panels/PanelSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"

#include <QDockWidget>

namespace qel {
namespace gui {

QDockWidget *createPanelDock(const QString &title, int area)
{
    QDockWidget *dock = nullptr;
    // The lambda writes to the local dock by reference, which works only because invokeSync
    // returns after it has run.
    qel::util::WorkerDelegate::invokeSync([&dock, &title, area] {
        dock = qel::main::Overseer::getInstance()->registerDockWidget(title, area);
        if (!dock) {
            dock = new QDockWidget(title);
            dock->setObjectName(title);
        }
        dock->hide();
    });
    return dock;
}

double globalMeasuring()
{
    return qel::scene::GlobalScene::get()->getMeasuring();
}

QString measuredLengthText(double sceneLength)
{
    // Scales to millimetres first, then to the current unit. Six significant digits are kept, so a
    // measured 1234567 is written as 1.23457e+06.
    const qel::util::MeasureSystem *system = qel::util::MeasureSystem::getInstance();
    return QString::number(system->measure(sceneLength * globalMeasuring()), 'g', 6) + QLatin1Char(' ')
           + system->getMeasureExtension();
}

void runPanelScriptLine(const QString &line)
{
    qel::main::Overseer::getInstance()->executeCommand(line, 0, true);
}

} // namespace gui
} // namespace qel
