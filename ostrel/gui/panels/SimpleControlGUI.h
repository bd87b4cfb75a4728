#pragma once

#include "kernel/util/VyrPointer.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QWidget>

#include <functional>

#include <memory>

namespace qel {
namespace main {
class Event;
}
namespace scene {
class SceneElement;
}
namespace gui {

struct SimpleControlForm;

/// Moves and turns the focused scene element by buttons and typed values and shows a
/// summary of it (name, position, box size, complete matrix, mesh statistics). It never
/// changes an element itself: every move becomes a "translate" or "rotate" script line
/// run as a recorded command, and the panel learns of the result from
/// "SCENE_ELEMENT_TRANSFORM_FINISHED".
///
/// Lives on the application thread; scene events from other threads are handed over
/// (the focus change waits until the panel holds the new element).
class OSTREL_EXPORT SimpleControlGUI : public QWidget
{
    Q_OBJECT
public:
    explicit SimpleControlGUI(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SimpleControlGUI() override;

    /// Where the panel's script lines go (by default the framework runs them as typed).
    void setLineRunner(std::function<void(const QString &)> runner) { m_RunLine = std::move(runner); }
    /// The element the panel moves, or null.
    qel::scene::SceneElement *getSceneElement() const { return m_Element.get(); }

    /// "translate(name,x,y,z,absolute)" with the numbers at six significant digits.
    static QString translateLine(const QString &name, double x, double y, double z, bool absolute);
    /// "rotate(name,x,y,z,angle,1,absolute)": the axis, the angle in degrees.
    static QString rotateLine(const QString &name, double x, double y, double z, double angle, bool absolute);

private slots:
    void translateXMinus();
    void translateXPlus();
    void translateYMinus();
    void translateYPlus();
    void translateZMinus();
    void translateZPlus();
    void updateTranslate(double value);
    void updateRotateState();
    void rotate();
    void updateInfo();
    void validateTranslate();
    void validateRotate();
    void translateAbsolute();
    void rotateAbsolute();

private:
    void sceneElementFocused(const qel::main::Event *event);
    void measuringOrScalingChanged(const qel::main::Event *event);
    void transformLocked(const qel::main::Event *event);
    void transformUnlocked(const qel::main::Event *event);
    void transformFinished(const qel::main::Event *event);
    void sceneElementDeleted(const qel::main::Event *event);
    void setSceneElement(qel::scene::SceneElement *element);
    void holdElement(const qel::util::VyrPointer<qel::scene::SceneElement> &element);
    void translateBy(double x, double y, double z);
    void setTransformGroupsEnabled(bool enabled);
    QString infoText() const;

    /// Follows the held element's transform changes, also those that announce no end of
    /// a move (undo and redo set the matrix quietly): the text follows on the
    /// application thread, without waiting.
    class TransformObserver;

    ApplicationThreadCalls m_Calls;
    std::unique_ptr<TransformObserver> mp_TransformObserver;
    std::unique_ptr<SimpleControlForm> mp_Form;
    qel::util::VyrPointer<qel::scene::SceneElement> m_Element;
    std::function<void(const QString &)> m_RunLine;
};

} // namespace gui
} // namespace qel
