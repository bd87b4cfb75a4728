// libFuzzer target: the "allcollisiongroups" reader fed with arbitrary documents against
// a small scene (a root holding the models "lower" and "upper"). Every input must end in
// a map or null without a crash, a hang or an allocation sized by the document.

#include "FuzzSupport.h"
#include "ModelTree.h"
#include "kestovar/io/XMLCollisionTools.h"
#include "kestovar/groups/CollisionGroups.h"

#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::initialise();
    const qel::scene::SceneElement *root = fuzz::modelTree();
    QXmlStreamReader reader(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    qel::collision::CollisionGroupsMap *map = qel::collision::XMLCollisionTools::readCollisionGroups(&reader, root);
    qel::collision::XMLCollisionTools::deleteCollisionGroups(map);
    return 0;
}
