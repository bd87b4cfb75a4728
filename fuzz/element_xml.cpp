// Element XML of a project's scene tree from arbitrary bytes: the first byte picks the
// element kind, the rest is the element's entry. Every kind reads what it can and ignores
// or refuses the rest; none may crash or keep values it cannot use.
#include "fuzz/ElementXmlFeed.h"
#include "fuzz/FuzzSupport.h"
#include "kernel/util/Exception.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QXmlStreamReader>
#include <memory>

#if defined(QEL_FUZZ_DIAGRAM_ELEMENTS)
#include "quarrow/scene/SceneReferencePlane.h"
#endif
#if defined(QEL_FUZZ_FITTING_ELEMENTS)
#include "fennick/scene/SceneFittingLine.h"
#include "fennick/scene/SceneFittingPlane.h"
#endif
#if defined(QEL_FUZZ_INDENTATION_ELEMENTS)
#include "dunmire/scene/SceneIndentationPlane.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    static const QString kinds[] = {QStringLiteral("SceneVCGModel"), QStringLiteral("ClippingPlane"),
                                    QStringLiteral("Lightsource"), QStringLiteral("Lines"),
                                    QStringLiteral("MultipleElementsSelection"), QStringLiteral("BoundingBox"),
                                    QStringLiteral("Coordinatesystem"), QStringLiteral("SceneSelectionPlane"),
                                    QStringLiteral("Sphere"),
#if defined(QEL_FUZZ_FITTING_ELEMENTS)
                                    // By their names in the library, which also keeps it loaded.
                                    qel::scene::fittingtools::SceneFittingPlane::TypeName,
                                    qel::scene::fittingtools::SceneFittingLine::TypeName,
#endif
#if defined(QEL_FUZZ_INDENTATION_ELEMENTS)
                                    qel::scene::indentation::SceneIndentationPlane::TypeName,
#endif
#if defined(QEL_FUZZ_DIAGRAM_ELEMENTS)
                                    qel::scene::diagram::SceneReferencePlane::TypeName,
#endif
    };
    if (size == 0)
        return 0;
    const QString kind = kinds[data[0] % (sizeof(kinds) / sizeof(kinds[0]))];
    using namespace qel::scene;
    qel::util::VyrPointer<Scene> scene(new Scene());
    std::unique_ptr<SceneElement> element(SceneElementFactory::getInstance()->createElement(kind));
    if (!element)
        fuzz::broken(QStringLiteral("kind %1 is not registered").arg(kind));
    fuzz::feedElementXml(element.get(), scene.get(), data + 1, size - 1);
    return 0;
}
