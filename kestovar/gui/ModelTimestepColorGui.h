#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <map>

class QAction;
class QCheckBox;
class QDockWidget;
class QSlider;
class QSpinBox;

namespace qel {
namespace main {
class CommandGUIDescriptor;
class Event;
} // namespace main
namespace gui {
class QColorFrame;
namespace collision {

class ModelTimestepColorGui;
/// Model -> its overlay-colour window (the command's map; the windows remove themselves).
using ModelTimestepColorMap = std::map<qel::collision::ElementHandle, ModelTimestepColorGui *>;

/// The dock "<model> overlay color": the overlay colour of a time step of one model (a
/// slider through the steps and a colour swatch) and the switch "activate overlay color".
///
/// Owner: the command "setelementtimestepcolor" through its map; the window deletes itself
/// (deferred) when any scene element is removed and then leaves the map. Widgets live on
/// the application thread; the collision events that reach it from command threads are
/// handed there in order. The model's results are the controller's (not owned).
class KESTOVAR_EXPORT ModelTimestepColorGui : public QObject
{
    Q_OBJECT
public:
    explicit ModelTimestepColorGui(ModelTimestepColorMap *map);
    ~ModelTimestepColorGui() override;

    /// Builds and shows the dock for the focused model, or shows the existing one again.
    void openDockWidget(QAction *action = nullptr, qel::main::CommandGUIDescriptor *descriptor = nullptr);
    /// Deletes the dock (deferred) when it exists; the window can open a new one later.
    void close();
    QDockWidget *getDock() const;
    QSlider *getSlider() const { return mp_Slider; }
    qel::gui::QColorFrame *getSwatch() const { return mp_Swatch; }
    QCheckBox *getSwitch() const { return mp_Switch; }

public slots:
    void setTimestepColor(int t);
    void colorSelected(QColor color, void *data);
    void stateChanged(int state);

private:
    void timeTChanged(qel::main::Event *event);
    void timeStepsDeleted(qel::main::Event *event);
    void allTimeStepsDeleted(qel::main::Event *event);
    void elementRemoved(qel::main::Event *event);
    qel::collision::CollisionGroups *groups() const;
    static int lastTimeStep();

    QPointer<QDockWidget> mp_Dock;
    qel::gui::QColorFrame *mp_Swatch = nullptr;
    QSlider *mp_Slider = nullptr;
    QSpinBox *mp_Spin = nullptr;
    QCheckBox *mp_Switch = nullptr;
    qel::collision::ElementHandle m_Model;
    ModelTimestepColorMap *mp_Map;
    qel::gui::ApplicationThreadCalls m_Calls;
};

} // namespace collision
} // namespace gui
} // namespace qel
