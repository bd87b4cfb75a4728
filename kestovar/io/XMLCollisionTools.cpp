/*
 * Writes and reads the "allcollisiongroups" element, a map from scene element to its store of
 * collision groups. The work on each store is left to CollisionGroups::save and load; the code
 * here wraps them and settles who owns the result. A map that is read belongs to the caller, who
 * releases it with deleteCollisionGroups.
 */
#include "kestovar/io/XMLCollisionTools.h"

#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/io/ReadDoubts.h"
#include "kestovar/io/XmlReading.h"

#include <QXmlStreamWriter>

namespace qel {
namespace collision {

void XMLCollisionTools::writeCollisionGroups(QXmlStreamWriter *writer, const CollisionGroupsMap *groups)
{
    writer->writeStartElement(QStringLiteral("allcollisiongroups"));
    // Null stores are counted here but not written below; readCollisionGroups does not look at
    // this number.
    writer->writeAttribute(QStringLiteral("count"), QString::number(groups ? groups->size() : 0));
    if (groups)
        for (const auto &entry : *groups)
            if (entry.second)
                entry.second->save(writer);
    writer->writeEndElement();
}

CollisionGroupsMap *XMLCollisionTools::readCollisionGroups(QXmlStreamReader *reader, const qel::scene::SceneElement *root)
{
    if (!xml::standsOn(reader, QStringLiteral("allcollisiongroups"))) {
        QEL_LOG(log::Warning, "Collision", "Current position is not an allcollisiongroups.");
        return nullptr;
    }
    auto *map = new CollisionGroupsMap;
    const bool complete = xml::readElement(reader, __func__, [&](const QString &name) {
        if (name != QLatin1String("collisiongroups"))
            return false;
        CollisionGroups *store = CollisionGroups::load(reader, root);
        // A list that fails to load is left out, without ending the callback's work on the others.
        if (!store)
            return true;
        // The first store for a scene element stays; a later one was not taken into the map and
        // must be deleted here.
        if (!map->insert({store->getSceneElement(), store}).second) {
            QEL_LOG(log::Error, "Collision", "Collision groups overwrites existing item!");
            xml::ReadDoubts::note(QStringLiteral("Two lists of collision groups for one model"));
            delete store;
        }
        return true;
    });
    if (!complete) {
        deleteCollisionGroups(map);
        return nullptr;
    }
    return map;
}

// The map owns its stores, so they go first and then the map itself. Null is accepted.
void XMLCollisionTools::deleteCollisionGroups(CollisionGroupsMap *groups)
{
    if (!groups)
        return;
    for (auto &entry : *groups)
        delete entry.second;
    delete groups;
}

} // namespace collision
} // namespace qel
