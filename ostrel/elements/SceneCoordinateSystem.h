#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/scene/SceneElement.h"

#include <functional>
#include <limits>
#include <utility>

namespace qel {
namespace scene {

/// The scene's root: cannot be moved, draws the axes, a grid in the x-y plane whose
/// spacing follows the scene's scaling and measuring, and numbers along +x and +y.
class OSTREL_EXPORT SceneCoordinateSystem : public SceneElement
{
public:
    static const QString TypeName;
    static const bool m_Registered;

    /// Grid step and label unit for a scaling factor g and measuring factor m: the step
    /// (g / m) x 10 brought into [1, 100) by powers of 100, the label unit with it.
    struct GridSpacing
    {
        double step = 10.0;
        double labelUnit = 10.0;
    };
    static GridSpacing gridSpacing(float scaling, float measuring);

    /// Where the root reads the scaling and measuring factors of the scene it is drawn in
    /// (the views point it at the global scene); without one the grid step is 10.
    using ScaleSource = std::function<std::pair<double, double>()>;
    static void setScaleSource(ScaleSource source);

    SceneCoordinateSystem();
    ~SceneCoordinateSystem() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

protected:
    void drawGL() override;
    void initializeGL() override;

private:
    void drawLines(const GridSpacing &spacing);
    void drawLabels(const GridSpacing &spacing);

    unsigned int m_DigitLists = std::numeric_limits<unsigned int>::max();
};

} // namespace scene
} // namespace qel
