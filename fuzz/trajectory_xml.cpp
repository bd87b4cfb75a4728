// The trajectory elements' project XML from arbitrary bytes: the first byte picks the
// element kind, the rest is the element's entry, handed tag by tag to loadFrom as the
// project loader does. An entry the element cannot use is refused with qel::Exception;
// nothing may crash, hang or allocate what the document asks for.
#include "fuzz/ElementXmlFeed.h"
#include "fuzz/FuzzSupport.h"
#include "kernel/util/Exception.h"
#include "kernel/util/VyrPointer.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QXmlStreamReader>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    using namespace qel::scene;
    // The kinds by their names in the library, which also keeps the library loaded.
    static const QString kinds[] = {trajectory::ScenePath::TypeName, trajectory::ScenePathPoint::TypeName,
                                    trajectory::SceneTrajectoryGroup::TypeName, trajectory::SceneTriangle::TypeName,
                                    trajectory::SceneTrianglePath::TypeName};
    if (size == 0)
        return 0;
    const QString kind = kinds[data[0] % (sizeof(kinds) / sizeof(kinds[0]))];
    qel::util::VyrPointer<Scene> scene(new Scene());
    SceneElement::Handle element(SceneElementFactory::getInstance()->createElement(kind));
    if (!element)
        fuzz::broken(QStringLiteral("kind %1 is not registered (is the trajectory library linked?)").arg(kind));
    fuzz::feedElementXml(element.get(), scene.get(), data + 1, size - 1);
    return 0;
}
