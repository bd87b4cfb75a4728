#include "quarrow/gui/ReportWindows.h"

#include "quarrow/gui/ReportViewer.h"
#include "quarrow/report/documents/DocumentManager.h"

#include "kernel/main/app/Overseer.h"

#include <QMdiSubWindow>

namespace qel {
namespace gui {
namespace diagram {

void installReportViewerOpener()
{
    using qel::diagram::report::DocumentManager;
    qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
    if (qel::main::Overseer::isUnattended() || !overseer->getMainWindow()) {
        DocumentManager::setViewerOpener(DocumentManager::ViewerOpener());
        return;
    }
    // Runs on the application thread (DocumentManager::show posts it there).
    DocumentManager::setViewerOpener([](const QString &name) {
        auto *viewer = new qel::diagram::report::gui::ReportViewer(name);
        if (QMdiSubWindow *window = qel::main::Overseer::getInstance()->getWorkspaceWindow(name, viewer))
            window->show();
    });
}

} // namespace diagram
} // namespace gui
} // namespace qel
