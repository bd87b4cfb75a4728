/*
 * Provides the scene's root element, which accepts children, along with the digit shapes and
 * spacing calculation for a labelled grid. The type registers its creator with SceneElementFactory
 * during static initialisation. initializeGL compiles the digit strips into ten display lists and
 * needs a current GL context; the destructor frees them. gridSpacing depends on its two arguments
 * alone and touches neither GL nor an element.
 */
#include "ostrel/SceneCoordinateSystem.h"

#include "kernel/math/NumericTraits.h"
#include "ostrel/SceneElementFactory.h"

#include <QCoreApplication>
#include <GL/gl.h>
#include <cmath>
#include <vector>

namespace qel {
namespace scene {

const QString SceneCoordinateSystem::TypeName = QStringLiteral("Coordinatesystem");
// TypeName must stay defined above this line: statics of one source file are initialised in order
// of definition, and the registration reads it.
const bool SceneCoordinateSystem::m_Registered =
    SceneElementFactory::getInstance()->registerElement(SceneCoordinateSystem::TypeName,
                                                        &SceneCoordinateSystem::createElement);

namespace {

using Strip = std::vector<std::pair<int, int>>;

// Line strips of the digits 0 to 9 in a 6 x 10 cell centred at the origin.
const std::vector<std::vector<Strip>> &digitStrips()
{
    // The outer index is the digit. A line strip does not close itself, so 0 repeats its first
    // point at the end; 7 needs a second strip for its crossbar.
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
    // The lists live in the shared GL context, which is current whenever the views
    // release scene data.
    if (m_DigitLists != std::numeric_limits<unsigned int>::max())
        glDeleteLists(m_DigitLists, 10);
}

SceneElement *SceneCoordinateSystem::createElement()
{
    return new SceneCoordinateSystem();
}

SceneCoordinateSystem::GridSpacing SceneCoordinateSystem::gridSpacing(float scaling, float measuring)
{
    GridSpacing spacing;
    if (scaling > qel::math::NumericTraits<double>::Epsilon) {
        spacing.step = (double(scaling) / double(measuring)) * 10.0;
        // A measuring of 0 gives an infinite step and a negative one a negative step. The loops
        // below would never end on these, so the default spacing is returned.
        if (!std::isfinite(spacing.step) || spacing.step <= 0.0)
            return GridSpacing();
        // Steps from 0.1 to 100 stay as they are; others move by factors of 100 until they lie
        // between 1 and 100, and labelUnit moves with them. Scaling 50 with measuring 1 gives 500,
        // which becomes 5 with labelUnit divided by 100; a step of 0.05 becomes 5 with labelUnit
        // multiplied by 100.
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
    // The ten list names are consecutive, so digit d is list m_DigitLists + d, and the destructor
    // can free them as one run.
    m_DigitLists = glGenLists(10);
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

// Axes, grid and labels need the global scene's scaling and measuring, which the views
// provide; until they do, the root draws nothing of its own.
void SceneCoordinateSystem::drawGL()
{
}

} // namespace scene
} // namespace qel
