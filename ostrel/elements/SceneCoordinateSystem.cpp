/*
 * Draws the three axes, a grid in the xy plane and numbers along the positive x and y axes. For
 * each draw, a scale source shared by the whole program supplies two factors, gridSpacing turns
 * them into a line distance and a label unit, and both drawing steps use that one result so that
 * numbers and lines agree. The digits are display lists compiled in initializeGL from a table of
 * line strips and freed by the destructor.
 */
#include "ostrel/elements/SceneCoordinateSystem.h"

#include "kernel/math/NumericTraits.h"
#include "ostrel/gui/SharedContext.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QCoreApplication>
#include <GL/gl.h>
#include <cmath>
#include <vector>

namespace qel {
namespace scene {

// Must be defined before m_Registered, whose initialiser passes this name to the factory.
const QString SceneCoordinateSystem::TypeName = QStringLiteral("Coordinatesystem");
const bool SceneCoordinateSystem::m_Registered =
    SceneElementFactory::getInstance()->registerElement(SceneCoordinateSystem::TypeName,
                                                        &SceneCoordinateSystem::createElement);

namespace {

using Strip = std::vector<std::pair<int, int>>;

// Line strips of the digits 0 to 9 in a 6 x 10 cell centred at the origin.
const std::vector<std::vector<Strip>> &digitStrips()
{
    // The outer index is the digit itself. A digit is a list of strips because some need more than
    // one stroke, as the 7 does for its crossbar.
    static const std::vector<std::vector<Strip>> strips = {
        {{{-3, 3}, {-1, 5}, {1, 5}, {3, 3}, {3, -3}, {1, -5}, {-1, -5}, {-3, -3}, {-3, 3}}},
        {{{-2, 1}, {2, 5}, {2, -5}}},
        {{{-3, 3}, {-1, 5}, {1, 5}, {3, 3}, {-3, -5}, {5, -5}}},
        {{{-3, 3}, {-1, 5}, {1, 5}, {3, 3}, {3, 1}, {1, 0}, {3, -1}, {3, -3}, {1, -5}, {-1, -5}, {-3, -3}}},
        {{{1, -5}, {1, 5}, {-3, -1}, {2, -1}}},
        {{{3, 5}, {-3, 5}, {-3, -1}, {-1, 1}, {1, 1}, {3, -1}, {3, -3}, {1, -5}, {-1, -5}, {-3, -3}}},
        {{{3, 3}, {1, 5}, {-1, 5}, {-3, 3}, {-3, -3}, {-1, -5}, {1, -5}, {3, -3}, {3, -1}, {1, 1}, {-1, 1}, {-3, -1}}},
        {{{-3, 5}, {3, 5}, {-2, -5}}, {{-1, 1}, {3, 1}}},
        {{{-1, 0}, {1, 0}, {3, 1}, {3, 3}, {1, 5}, {-1, 5}, {-3, 3}, {-3, 1}, {-1, 0}, {-3, -1}, {-3, -3}, {-1, -5},
          {1, -5}, {3, -3}, {3, -1}, {1, 0}}},
        {{{-3, -3}, {-1, -5}, {2, -5}, {3, -3}, {3, 3}, {1, 5}, {-1, 5}, {-3, 3}, {-3, 1}, {-1, -1}, {1, -1}, {3, 1}}},
    };
    return strips;
}

} // namespace

SceneCoordinateSystem::SceneCoordinateSystem()
    : SceneElement(QCoreApplication::translate("qel::scene::SceneCoordinateSystem", "Coordinatesystem"))
{
    m_ViewOrientationEnabled = false;
    m_IsAParentNode = true;
    m_Transformable = false;
    m_Reparentable = false;
}

SceneCoordinateSystem::~SceneCoordinateSystem()
{
    // The last handle may go on any thread, with no GL context current (a project load
    // replaces the root on its command thread): the shared context deletes the lists in
    // a context of its group, later on the application thread where it must.
    if (m_DigitLists != std::numeric_limits<unsigned int>::max())
        _GlobalContext()->glDeleteLists(m_DigitLists);
}

SceneElement *SceneCoordinateSystem::createElement()
{
    return new SceneCoordinateSystem();
}

// Turns the two factors into a line distance that is neither too dense nor too wide to draw. Step
// and label unit are always changed by the same factor, so the value per length stays the same. A
// scaling of Epsilon or less gives the default spacing.
SceneCoordinateSystem::GridSpacing SceneCoordinateSystem::gridSpacing(float scaling, float measuring)
{
    GridSpacing spacing;
    if (scaling > qel::math::NumericTraits<double>::Epsilon) {
        spacing.step = (double(scaling) / double(measuring)) * 10.0;
        // A measuring of zero makes the step infinite or not a number, and a negative one makes it
        // negative. An infinite or negative step would keep the loops below from ending, and a
        // zero step would do the same to the drawing loops.
        if (!std::isfinite(spacing.step) || spacing.step <= 0.0)
            return GridSpacing();
        // A step above 100 is brought into the range from 1 to below 100: a ratio of 25 gives a
        // step of 250, which becomes 2.5 with the label unit divided by 100. Below 0.1 it goes the
        // other way, so 0.05 becomes 5 with the label unit times 100. Steps from 0.1 to 100 stay
        // as they are.
        if (spacing.step > 100.0) {
            while (spacing.step >= 100.0) {
                spacing.step /= 100.0;
                spacing.labelUnit /= 100.0;
            }
        } else if (spacing.step < 0.1) {
            while (spacing.step < 1.0) {
                spacing.step /= 0.01;
                spacing.labelUnit /= 0.01;
            }
        }
    }
    return spacing;
}

void SceneCoordinateSystem::initializeGL()
{
    // Made through the shared context, which books them for the destructor; m_DigitLists
    // stays max() (no labels drawn) when none could be made.
    const unsigned int lists = _GlobalContext()->glGenLists(10);
    if (lists == 0)
        return;
    // The ten names are consecutive, so the list for digit d is m_DigitLists + d. drawLabels
    // relies on this.
    m_DigitLists = lists;
    const auto &strips = digitStrips();
    for (unsigned int d = 0; d < 10; ++d) {
        glNewList(m_DigitLists + d, GL_COMPILE);
        for (const Strip &strip : strips[d]) {
            glBegin(GL_LINE_STRIP);
            for (const auto &p : strip)
                glVertex3d(p.first, p.second, 0.0);
            glEnd();
        }
        glEndList();
    }
}

namespace {

SceneCoordinateSystem::ScaleSource &scaleSource()
{
    // A local static is constructed on first use, so a source can be set even while other files'
    // statics are still being initialised.
    static SceneCoordinateSystem::ScaleSource source;
    return source;
}

} // namespace

void SceneCoordinateSystem::setScaleSource(ScaleSource source)
{
    scaleSource() = std::move(source);
}

void SceneCoordinateSystem::drawGL()
{
    // Without a source the scaling stays 0, which makes gridSpacing return its default.
    std::pair<double, double> factors(0.0, 1.0);
    if (scaleSource())
        factors = scaleSource()();
    const GridSpacing spacing = gridSpacing(float(factors.first), float(factors.second));
    drawLines(spacing);
    drawLabels(spacing);
}

void SceneCoordinateSystem::drawLines(const GridSpacing &spacing)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glBegin(GL_LINES);
    // glColor3b takes signed bytes with 127 as full intensity, so 64 is about half.
    glColor3b(64, 16, 16);
    glVertex3d(-1000, 0, 0);
    glVertex3d(1000, 0, 0);
    glColor3b(16, 64, 16);
    glVertex3d(0, -1000, 0);
    glVertex3d(0, 1000, 0);
    glColor3b(16, 16, 64);
    glVertex3d(0, 0, -1000);
    glVertex3d(0, 0, 1000);
    for (int i = 0;; ++i) {
        // Multiplying instead of adding up the step keeps rounding errors from growing along the
        // grid. With a step of 2.5 the last line is i = 400, at exactly 1000.
        const double p = i * spacing.step;
        if (p > 1000.0)
            break;
        // Each tenth line gets the darker grey; these are the lines that drawLabels numbers.
        if (i % 10 == 0)
            glColor3b(17, 17, 17);
        else
            glColor3b(34, 34, 34);
        for (double x : {p, -p}) {
            glVertex3d(x, -1000, 0);
            glVertex3d(x, 1000, 0);
            glVertex3d(-1000, x, 0);
            glVertex3d(1000, x, 0);
        }
    }
    glEnd();
    glPopAttrib();
}

void SceneCoordinateSystem::drawLabels(const GridSpacing &spacing)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LINE_SMOOTH);
    // Keep the digits the same size on screen whatever the zoom.
    GLdouble modelview[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    // The length of the first column is the scale that the view applies along x. Dividing by it
    // cancels that scale: at a length of 2, s is 0.2 and a digit 10 units high comes out 4 units
    // high in eye space. A zero column falls back to 0.4 to avoid a division by zero.
    const double columnLength =
        std::sqrt(modelview[0] * modelview[0] + modelview[1] * modelview[1] + modelview[2] * modelview[2]);
    const double s = columnLength > 0.0 ? 0.4 / columnLength : 0.4;

    auto label = [this, s](double x, double y, const QString &text) {
        glPushMatrix();
        // The order matters: the shift to the grid point is in scene units, while the offset of
        // (6, 8) after the scaling is in digit units, so the gap between point and text keeps its
        // size on screen as well.
        glTranslated(x, y, 0.0);
        glScaled(s, s, s);
        glTranslated(6.0, 8.0, 0.0);
        for (const QChar c : text) {
            // Other characters, such as a decimal point, leave a gap.
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && m_DigitLists != std::numeric_limits<unsigned int>::max())
                glCallList(m_DigitLists + unsigned(c.unicode() - '0'));
            // Digit cells are 6 wide, so a step of 8 leaves a gap of 2. It is taken for undrawn
            // characters too, which keeps the later digits in place.
            glTranslated(8.0, 0.0, 0.0);
        }
        glPopMatrix();
    };
    for (int k = 0;; k += 10) {
        const double p = k * spacing.step;
        if (p > 1000.0)
            break;
        // The text comes from the label unit and not from the position p, because gridSpacing may
        // have rescaled the step. For a step of 250 folded to 2.5, the line k = 10 stands at 25
        // and shows ten label units.
        const QString text = QString::number(k * spacing.labelUnit, 'g', 6);
        glColor3b(64, 16, 16);
        label(p, 0.0, text);
        glColor3b(16, 64, 16);
        label(0.0, p, text);
    }
    glPopAttrib();
}

} // namespace scene
} // namespace qel
