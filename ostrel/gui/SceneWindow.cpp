#include "ostrel/gui/SceneWindow.h"

#include "kernel/main/app/Overseer.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"

#include <QMdiSubWindow>
#include <QXmlStreamReader>

namespace qel {
namespace gui {

SceneWindow::SceneWindow(const qel::util::VyrPointer<qel::scene::Scene> &scene)
{
    auto *panel = new ScenePanel(scene, nullptr);
    mp_Panel = panel;
    mp_WorkspaceWindow = qel::main::Overseer::getInstance()->getWorkspaceWindow(tr("Scene Window"), panel);
    if (mp_WorkspaceWindow) {
        connect(mp_WorkspaceWindow.data(), &QMdiSubWindow::aboutToActivate, this, &SceneWindow::activating);
        mp_WorkspaceWindow->resize(640, 480);
        mp_WorkspaceWindow->show();
        connect(mp_WorkspaceWindow.data(), &QObject::destroyed, this, &QObject::deleteLater);
    } else {
        // No main window to show it in (the framework could not make one): nothing owns
        // the panel, so it goes now and the window with it.
        delete panel;
        deleteLater();
        return;
    }
    Viewer::getInstance()->setActivePanel(panel);
}

SceneWindow::~SceneWindow()
{
    mp_Panel = nullptr;
}

ScenePanel *SceneWindow::getPanel() const
{
    return mp_Panel.data();
}

QMdiSubWindow *SceneWindow::getWorkspaceWindow() const
{
    return mp_WorkspaceWindow.data();
}

void SceneWindow::activating()
{
    Viewer::getInstance()->setActivePanel(mp_Panel.data());
}

void SceneWindow::close()
{
    // A workspace window that refused to close stays open, and counted.
    if (!mp_WorkspaceWindow || mp_WorkspaceWindow->close())
        Viewer::getInstance()->windowClosing(this);
}

void SceneWindow::saveTo(QXmlStreamWriter *writer)
{
    if (mp_Panel)
        mp_Panel->saveTo(writer);
}

void SceneWindow::loadFrom(QXmlStreamReader *reader)
{
    if (mp_Panel) {
        mp_Panel->loadFrom(reader);
        return;
    }
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement() && reader->name() == QLatin1String("window"))
            return;
    }
}

} // namespace gui
} // namespace qel
