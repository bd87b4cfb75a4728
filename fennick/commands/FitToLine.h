#pragma once

#include "fennick/FennickExport.h"

#include "ostrel/commands/SceneCommand.h"
#include "ostrel/mesh/MeshPoint3.h"

#include <QCoreApplication>
#include <QString>

#include <memory>
#include <vector>

namespace qel {
namespace main {
class Event;
template <class E>
class VectorCastClass;
}
namespace scene {
class SceneVCGModel;
}
namespace commands {
namespace fittingtools {

/// "fittoline": cuts a mesh model with a plane through two points on it and turns the
/// section into the fitting lines "left" and "right", both from the first point to the
/// second, one along each side; they become children of the model.
///
/// Script forms: fittoline(name, x, y, z) and fittoline(name, angle) take the scene's two
/// selected points (and clear them) with the plane's normal or its angle about the line
/// through them; fittoline(name, [a, b, n]) gives both points and the normal. The menu
/// entry (enabled while a mesh model has the focus and both selected points lie on it)
/// opens the "Fit to line" dialog with its preview plane instead.
///
/// Runs in a command thread and can be aborted; holds the scene's structure lock from the
/// cut to its end (released on every way out).
class FENNICK_EXPORT FitToLine : public qel::commands::scene::SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(FitToLine)

public:
    static const QString CommandName; ///< "fittoline"
    static bool m_Registered;

    FitToLine();
    ~FitToLine() override;

    void execute() override;
    static qel::main::Command *create();

    /// The menu entry: opens the dialog for the focused model and its two picked points.
    void useSelectedElement();

    /// The normal the angle form uses: the normal of the plane through the origin, a and
    /// b, turned about the line from a to b by -angle degrees.
    static qel::scene::Point3d normalFromAngle(const qel::scene::Point3d &a, const qel::scene::Point3d &b,
                                               double angle);

protected:
    void focusChanged() override;

private:
    [[noreturn]] void refuse(const QString &text);
    void selectionChanged(qel::main::Event *event);
    void fit(qel::scene::SceneVCGModel *model, const qel::scene::Point3d &a, const qel::scene::Point3d &b,
             const qel::scene::Point3d &n, double d);

    std::unique_ptr<qel::main::VectorCastClass<double>> mp_VectorCast;
    double m_Gap = 0.0;
};

} // namespace fittingtools
} // namespace commands
} // namespace qel
