#pragma once

#include "menrith/gui/PathSetupWindow.h"

#include <map>

class QComboBox;

namespace qel {
namespace gui {
namespace trajectory {

/// The window of the dock "Collisionpath": the points of the scene's path ("ScenePath") in
/// their order, the element the simple trajectory moves (mesh models and trajectory groups,
/// groups first), lambda, Start and the slider over the simple result's time steps.
class MENRITH_EXPORT SetupPathGUI : public PathSetupWindow
{
    Q_OBJECT
public:
    explicit SetupPathGUI(const ScenePointer &scene, QWidget *parent = nullptr);
    ~SetupPathGUI() override;

    QComboBox *getChooser() const { return mp_Chooser; }

public slots:
    void focusElementChanged(int index);

protected:
    QString startRefusal() const override;
    QString startRun(double lambda) override;
    void reportDuplicate() override;
    void otherElementAdded(const Handle &element) override;
    void otherElementRemoved(const Handle &element) override;
    void refresh() override;

private:
    int chooserIndexOf(const qel::scene::SceneElement *element) const;
    /// The element of a chooser entry (null for an index without one).
    qel::scene::SceneElement *chosenElement(int index) const;
    void updateStartAfterChooserChange();

    QComboBox *mp_Chooser;
    /// Keeps the chooser's elements while they are listed.
    std::map<const qel::scene::SceneElement *, Handle> m_Choices;
};

} // namespace trajectory
} // namespace gui
} // namespace qel
