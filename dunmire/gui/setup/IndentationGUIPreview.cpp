// The set-up dialog's preview: the candidate grid of the current values, the count of
// collision calculations, and the moving element stepped through the grid's positions.

#include "dunmire/gui/setup/IndentationGUI.h"

#include "dunmire/grid/Grid.h"
#include "dunmire/grid/GridBuilder.h"
#include "dunmire/gui/setup/IndentationForm.h"
#include "dunmire/scene/ElementDiameter.h"
#include "dunmire/scene/SceneGrid.h"
#include "dunmire/scene/SceneGridInfo.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace qel {
namespace gui {
namespace indentation {

using qel::indentation::Grid;
using qel::indentation::GridBuilder;

namespace {

constexpr double Pi = 3.141592653589793;

double radians(double degrees)
{
    // Divides before multiplying: 90 degrees gives 0.5 * Pi, 360 gives 2 * Pi.
    return degrees / 180.0 * Pi;
}

/// A count in the system locale's integer form (group separators), also when it is far
/// beyond what a grid may hold.
QString countText(double count)
{
    // Up to 9e18 the count fits a qlonglong, whose greatest value is about 9.22e18; a greater one
    // is written with six significant digits instead of being converted out of range. So 1234567
    // comes out grouped by the locale, 2.5e20 in exponent form, and infinity or NaN as the
    // infinity sign.
    const QLocale locale = QLocale::system();
    if (std::isfinite(count) && count < 9e18)
        return locale.toString(qlonglong(std::llround(count)));
    return std::isfinite(count) ? locale.toString(count, 'g', 6) : QStringLiteral("\u221e");
}

/// The shield of the dialog's boxes, angles in radians.
qel::indentation::ShieldInfo shieldOf(const IndentationGUI &dialog)
{
    qel::indentation::ShieldInfo shield;
    shield.radianPolarStepping = radians(dialog.getPolarStepping());
    shield.radianAzimuthalStepping = radians(dialog.getAzimuthalStepping());
    shield.polarStart = radians(dialog.getPolarStart());
    shield.polarEnd = radians(dialog.getPolarEnd());
    shield.azimuthalStart = radians(dialog.getAzimuthalStart());
    shield.azimuthalEnd = radians(dialog.getAzimuthalEnd());
    shield.directionStepping = radians(dialog.getDirectionStepping());
    shield.directionSteppingStart = radians(dialog.getDirectionStart());
    shield.directionSteppingEnd = radians(dialog.getDirectionEnd());
    // A vector, not an angle, so it goes in unconverted; updateGrid() rejects a zero one before
    // the shield is used.
    shield.sphereDirection = dialog.getRotationDirection();
    return shield;
}

} // namespace

void IndentationGUI::dropPreviewGrid()
{
    if (mp_PreviewGrid) {
        // The element has to let go of the grid before the delete, or it would be left with a grid
        // that no longer exists.
        if (mp_GridElement)
            mp_GridElement->setGrid(nullptr);
        delete mp_PreviewGrid;
        mp_PreviewGrid = nullptr;
    }
    // Without a grid there is no position to step to; updateGrid() enables both controls again
    // once a grid was built.
    mp_Form->sbPosition->setEnabled(false);
    mp_Form->slPosition->setEnabled(false);
}

// Estimates the size of the grid from the numbers alone, so that an oversized one is refused
// before anything is allocated for it. An empty result means "let the builder decide", not that
// the values are valid: several bad values return empty here because buildGrid() reports them
// itself.
QString IndentationGUI::refusalBeforeBuilding(const qel::indentation::ShieldInfo &shield, int type,
                                              double combinedRadius, double distance)
{
    // The search refuses a self-rotation stepping of 0; a preview of it would let OK start
    // a line that can only fail.
    if (!(getDirectionStepping() > 0.0))
        return QStringLiteral("direction stepping has to be greater then zero!");
    // The builder refuses a distance of its own; the count below needs one.
    if (!(distance > 0.0) || !std::isfinite(combinedRadius))
        return QString();
    // Written as a negated comparison so that NaN lands here as well as zero and negative
    // steppings.
    if (!(shield.radianPolarStepping > 0.0) || !(shield.radianAzimuthalStepping > 0.0))
        return QString();
    // The two sphere kinds are counted over a ball. Every other kind is a disc, repeated once for
    // each parallel plane on top of the first: 300 disc positions with a parallel value of 2 count
    // as 300 * 3 = 900.
    const bool ball = type == Grid::FULL_SPHERE || type == Grid::HALF_SPHERE;
    const double positions = ball ? GridBuilder::countSpherePositions(combinedRadius, distance)
                                  : GridBuilder::countDiscPositions(combinedRadius, distance) * (1.0 + getParallel());
    const double directions = GridBuilder::countShieldDirections(shield);
    const double selfAngles = Grid::countSelfAngles(shield, true);
    const QString limits = Grid::checkLimits(positions, directions, selfAngles);
    if (limits.isEmpty())
        return QString();
    // The label tells how far the values overshoot even though no grid exists. A self angle count
    // of 0 is taken as 1 so the product does not vanish: 2000 positions * 50 directions * 1 gives
    // 100000.
    mp_Form->txtCollisionCount->setText(
        QStringLiteral("%1 (%2)").arg(countText(positions * directions * std::max(selfAngles, 1.0)), limits));
    return limits;
}

// Starts from the refused state: OK disabled, count 0, recorded poses back, old grid gone. Each
// early return leaves OK disabled, and only a successfully built grid enables it on the last line.
void IndentationGUI::updateGrid()
{
    IndentationForm &ui = *mp_Form;
    QPushButton *ok = ui.buttonBox->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    ui.txtCollisionCount->setText(QStringLiteral("0"));
    // Has to come before the diameters, the matrix and the centre are read below, because the
    // moving element may still stand at a position of the previous preview.
    restoreTransformations();
    dropPreviewGrid();

    const double u = unitFactor();
    const ElementHandle fixed = element(getStaticElementName());
    const ElementHandle moving = element(getMovingElementName());
    // Done ahead of the check for missing elements, so the info element follows the selection even
    // when no grid can be built.
    if (mp_InfoElement)
        mp_InfoElement->setElement(moving.get());
    if (!fixed || !moving)
        return;
    if (fixed == moving) {
        QEL_LOG(qel::log::Warning, "Indentation", "Static element must be different from moving element.");
        return;
    }
    const qel::indentation::ShieldInfo shield = shieldOf(*this);

    // Half the sum of both diameters, scaled by the size in percent: diameters of 40 and 20 give
    // 30 at 100 percent and 15 at 50 percent.
    const double combinedRadius = (qel::indentation::boundingDiameter(*fixed) + qel::indentation::boundingDiameter(*moving))
                                  * 0.5 * ui.sbSize->value() / 100.0;
    // The preview applies the unit factor itself, whereas startIndentationLine() hands the lengths
    // over as shown.
    const double distance = getPointDistance() * u;
    const double offset = getOffset() * u;
    const Matrix matrix = fixed->transformMatrix();
    const Vector4 &direction = shield.sphereDirection;
    // Only the first three components count; the fourth does not save a vector whose x, y and z
    // are zero.
    if (direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2] == 0.0) {
        QEL_LOG(qel::log::Warning, "Indentation", "%s", qPrintable(tr("Invalid rotation vector")));
        return;
    }
    const int type = getGridType();
    const QString refusal = refusalBeforeBuilding(shield, type, combinedRadius, distance);
    if (!refusal.isEmpty()) {
        QEL_LOG(qel::log::Warning, "Indentation", "%s", qPrintable(refusal));
        return;
    }
    // No exception leaves this function. After a failure the pointer is null and the code runs on,
    // so that the grid element and the panel are still brought up to date before the return.
    try {
        mp_PreviewGrid = GridBuilder::buildGrid(type, shield, combinedRadius, distance, &matrix, fixed, moving, true,
                                                getParallel(), offset, getIndentationPlaneName());
    } catch (const qel::Exception &error) {
        QEL_LOG(qel::log::Warning, "Indentation", "%s", qPrintable(error.getMessage()));
        mp_PreviewGrid = nullptr;
    } catch (...) {
        QEL_LOG(qel::log::Error, "Indentation", "unknown error");
        mp_PreviewGrid = nullptr;
    }
    // The element only shows the grid; the dialog keeps ownership and deletes it in
    // dropPreviewGrid().
    if (mp_GridElement)
        mp_GridElement->setGrid(mp_PreviewGrid);
    if (mp_InfoElement)
        mp_InfoElement->setCenter(moving->getCenter());
    if (ui.wScenePanel)
        ui.wScenePanel->update();
    if (!mp_PreviewGrid)
        return;
    // Clamped while still a size_t, so the conversion to int works on a bounded number.
    const int positions = int(std::min<std::size_t>(mp_PreviewGrid->getPositions()->size(), Grid::MaxPositions));
    {
        // The slider's reset is no request to move the element.
        const QSignalBlocker quiet(ui.slPosition);
        // Positions are counted from 0, so 500 of them give a maximum of 499. An empty grid would
        // give -1, which is raised to 0; updatePosition() then ignores index 0 because it is not
        // below the size.
        ui.slPosition->setMaximum(std::max(0, positions - 1));
        ui.sbPosition->setMaximum(ui.slPosition->maximum());
        ui.slPosition->setValue(0);
        ui.sbPosition->setValue(0);
    }
    ui.slPosition->setEnabled(true);
    ui.sbPosition->setEnabled(true);
    // Multiplied as doubles, since the product of three list sizes could overflow an integer. 500
    // positions, 40 rotations and 12 self angles give 240000.
    const double count = double(mp_PreviewGrid->getPositions()->size()) * double(mp_PreviewGrid->getRotations()->size())
                         * double(mp_PreviewGrid->getSelfAngles().size());
    ui.txtCollisionCount->setText(countText(count));
    ok->setEnabled(true);
}

void IndentationGUI::updatePosition(int pointIdx)
{
    const ElementHandle moving = element(getMovingElementName());
    // The index comes from the controls and may not match the current grid; anything outside the
    // list is ignored and the element stays where it is.
    if (!moving || !mp_PreviewGrid || pointIdx < 0
        || std::size_t(pointIdx) >= mp_PreviewGrid->getPositions()->size())
        return;
    // A preview move is no move of the user's: nobody hears of it, and the next preview
    // puts the recorded pose back.
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->ignoreAllEventsFrom(moving.get(), true);
    moving->translate(*(*mp_PreviewGrid->getPositions())[std::size_t(pointIdx)]);
    // Must follow the move on every path, or later genuine changes of the element would go unheard
    // as well.
    events->ignoreAllEventsFrom(moving.get(), false);
}

} // namespace indentation
} // namespace gui
} // namespace qel
