/*
 * Turns the collision groups of one model into XML and back. Saving writes overlay colours and
 * steps in order, each with its index t; loading creates a store, looks up its model by name below
 * the root and has the CollisionGroupsReader methods fill local deques that then replace the
 * store's own. Steps are sorted by t, gaps get empty lists and surplus steps are freed, so the
 * loaded deque is indexed by time and holds no null list. Mismatched counts, times or ids are
 * logged or noted in ReadDoubts and reading goes on, whereas an element that cannot be read to its
 * end yields nothing.
 */
#include "kestovar/groups/CollisionGroups.h"

#include "kernel/util/io/XmlExactText.h"
#include "kestovar/io/CollisionGroupsReader.h"
#include "kestovar/io/ReadDoubts.h"
#include "kestovar/io/XmlReading.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QXmlStreamWriter>

#include <set>

// The "collisiongroups" element: one model's steps, overlay colours and id counter.

namespace qel {
namespace collision {

using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

namespace {

// Stands in for an overlay colour that the document does not supply.
const QColor Red(255, 0, 0, 255);

// Frees the groups, then the lists that hold them, and empties the deque so that no freed pointer
// stays in it. The lists must own their groups: a group that also sits in another list would be
// deleted twice.
void deleteSteps(std::deque<CollisionGroups::GroupList *> &steps)
{
    for (CollisionGroups::GroupList *step : steps) {
        if (!step)
            continue;
        for (CollisionGroup *g : *step)
            delete g;
        delete step;
    }
    steps.clear();
}

} // namespace

bool CollisionGroups::save(QXmlStreamWriter *writer) const
{
    // The type name is compared before the static_cast, so a scene element of another type, or
    // none, gives the groups a null model instead of a wrongly cast one.
    const auto *model = (mp_SceneElement && mp_SceneElement->getTypeName() == SceneVCGModel::TypeName)
                            ? static_cast<const SceneVCGModel *>(mp_SceneElement)
                            : nullptr;
    writer->writeStartElement(QStringLiteral("collisiongroups"));
    qel::io::writeExactAttribute(*writer, QStringLiteral("referencename"), mp_SceneElement ? mp_SceneElement->getName() : QString());
    writer->writeAttribute(QStringLiteral("groupnamecounter"), QString::number(m_GroupNameCounter));

    writer->writeStartElement(QStringLiteral("overlaycolors"));
    writer->writeAttribute(QStringLiteral("enabled"), m_UseOverlayColor ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeAttribute(QStringLiteral("count"), QString::number(m_OverlayColors.size()));
    for (size_t t = 0; t < m_OverlayColors.size(); ++t) {
        writer->writeStartElement(QStringLiteral("color"));
        writer->writeAttribute(QStringLiteral("t"), QString::number(t));
        // name() gives the colour as #rrggbb, so opaque red is written as #ff0000 and alpha is not
        // part of the document.
        writer->writeCharacters(m_OverlayColors[t].name());
        writer->writeEndElement();
    }
    writer->writeEndElement();

    writer->writeStartElement(QStringLiteral("collisions"));
    writer->writeAttribute(QStringLiteral("count"), QString::number(m_Collisions.size()));
    for (size_t t = 0; t < m_Collisions.size(); ++t) {
        writer->writeStartElement(QStringLiteral("collision"));
        // The list is dereferenced without a check, so m_Collisions must hold an empty list, not
        // null, for a step without groups. loadCollisions keeps to this when it fills gaps.
        writer->writeAttribute(QStringLiteral("count"), QString::number(m_Collisions[t]->size()));
        writer->writeAttribute(QStringLiteral("t"), QString::number(t));
        for (const CollisionGroup *g : *m_Collisions[t])
            g->save(writer, model);
        writer->writeEndElement();
    }
    writer->writeEndElement();
    writer->writeEndElement();
    return true;
}

CollisionGroups *CollisionGroups::load(QXmlStreamReader *reader, const SceneElement *root)
{
    if (!xml::standsOn(reader, QStringLiteral("collisiongroups"))) {
        QEL_LOG(log::Warning, "Collision", "Current position is not an collisiongroups.");
        return nullptr;
    }
    auto *store = new CollisionGroups();
    store->m_GroupNameCounter = xml::attributeLong(reader, QStringLiteral("groupnamecounter"));
    const QString reference = qel::io::readExactAttribute(reader->attributes(), QStringLiteral("referencename"));
    // Without a root, or when the name leads to an element of another type, the store gets no
    // model here. It is still loaded and returned, and only the doubt below tells the caller.
    if (root) {
        SceneElement::Handle element = root->findChildWithName(reference, true);
        if (element && element->getTypeName() == SceneVCGModel::TypeName)
            store->mp_SceneElement = element.get();
    }
    if (!store->mp_SceneElement)
        xml::ReadDoubts::note(QStringLiteral("The collision groups of %1 belong to no model of the scene").arg(reference));
    // The callback returns true for a child it has dealt with and false for a name it does not
    // know. A true result says nothing about the quality of the content, since the results of the
    // two loaders below are not looked at.
    const bool complete = xml::readElement(reader, __func__, [&](const QString &name) {
        if (name == QLatin1String("overlaycolors")) {
            store->m_UseOverlayColor = xml::attributeFlag(reader, QStringLiteral("enabled"));
            std::deque<QColor> colors;
            // The loader clears the deque first and fills it only after a complete read, so a
            // failed read leaves the store without overlay colours.
            CollisionGroupsReader::loadOverlayColors(reader, colors);
            store->m_OverlayColors = colors;
            return true;
        }
        if (name == QLatin1String("collisions")) {
            std::deque<GroupList *> steps;
            CollisionGroupsReader::loadCollisions(reader, root, steps);
            // A repeated "collisions" element replaces the steps of the earlier one, which are
            // freed here. Each loadCollisions call builds its own id map, so the new groups were
            // not resolved against those being freed.
            for (GroupList *step : store->m_Collisions)
                deleteList(step);
            store->m_Collisions = steps;
            store->countSteps();
            return true;
        }
        return false;
    });
    if (!complete) {
        delete store;
        return nullptr;
    }
    return store;
}

// Collects the colours by their t first and builds the deque afterwards, so their order in the
// document does not matter. On true, colors has exactly as many entries as the count attribute
// says, or as many as were read when that count is refused.
bool CollisionGroupsReader::loadOverlayColors(QXmlStreamReader *reader, std::deque<QColor> &colors)
{
    colors.clear();
    if (!xml::standsOn(reader, QStringLiteral("overlaycolors"))) {
        QEL_LOG(log::Warning, "Collision", "Current position is not an overlaycolors.");
        return false;
    }
    unsigned long expected = reader->attributes().value(QStringLiteral("count")).toString().toULong();
    std::map<unsigned long, QColor> read;
    const bool complete = xml::readElement(reader, __func__, [&](const QString &name) {
        if (name != QLatin1String("color"))
            return false;
        bool ok = false;
        const unsigned long t = reader->attributes().value(QStringLiteral("t")).toString().toULong(&ok);
        QColor color;
        color.setNamedColor(reader->readElementText(QXmlStreamReader::IncludeChildElements));
        // A colour without a readable t is dropped, and for a repeated t the first one stays. Both
        // make the map smaller than the count, which leads to the all-red branch below.
        if (ok)
            read.insert({t, color});
        return true;
    });
    if (!complete)
        return false;
    if (expected > CollisionGroupsReader::MaxOverlayColors) {
        QEL_LOG(log::Error, "Collision", "%lu overlay colors are more than %lu - using the %zu colors read",
                expected, CollisionGroupsReader::MaxOverlayColors, read.size());
        // Falling back to the number read bounds the allocation by what the document really holds.
        expected = read.size();
    }
    // Equal numbers do not prove that the times are gapless. With count 3 and colours at t 0, 1
    // and 5, entries 0 and 1 are taken, entry 2 becomes red and the colour at 5 is left out.
    if (read.size() == expected) {
        for (unsigned long i = 0; i < expected; ++i) {
            auto found = read.find(i);
            if (found != read.end()) {
                colors.push_back(found->second);
            } else {
                QEL_LOG(log::Warning, "Collision", "Overlaycolor for time %lu is not found - inserting default", i);
                colors.push_back(Red);
            }
        }
    } else {
        QEL_LOG(log::Warning, "Collision", "There must be %lu overlay colors defined, but I read only %zu", expected,
                read.size());
        // With a differing number none of the read colours is used: count 3 with two colours read
        // gives three red entries.
        colors.assign(expected, Red);
    }
    return true;
}

// Returns a list that the caller owns, never null, even when complete is set to false; it then
// holds the groups read so far. The id map is const here, so a group can continue groups of steps
// read before this one but not of its own step.
CollisionGroups::GroupList *CollisionGroupsReader::loadCollision(QXmlStreamReader *reader, const SceneElement *root,
                                                                 const std::map<long, CollisionGroup *> &idMap,
                                                                 bool &complete)
{
    auto *step = new CollisionGroups::GroupList;
    complete = false;
    if (!xml::standsOn(reader, QStringLiteral("collision"))) {
        QEL_LOG(log::Warning, "Collision", "Current position is not a collision.");
        return step;
    }
    complete = xml::readElement(reader, __func__, [&](const QString &name) {
        if (name != QLatin1String("collisiongroup"))
            return false;
        step->push_back(CollisionGroup::load(reader, root, idMap));
        return true;
    });
    return step;
}

bool CollisionGroupsReader::loadCollisions(QXmlStreamReader *reader, const SceneElement *root,
                                           std::deque<CollisionGroups::GroupList *> &steps)
{
    steps.clear();
    if (!xml::standsOn(reader, QStringLiteral("collisions"))) {
        QEL_LOG(log::Warning, "Collision", "Current position is not a collisions.");
        return false;
    }
    const unsigned long expected = reader->attributes().value(QStringLiteral("count")).toString().toULong();
    // Until the element is complete, each step read belongs to either byTime or discarded, and
    // steps stays empty. The failure path relies on this to free every step once.
    std::map<long, CollisionGroup *> idMap;
    std::map<unsigned long, CollisionGroups::GroupList *> byTime;
    std::deque<CollisionGroups::GroupList *> discarded;

    const bool complete = xml::readElement(reader, __func__, [&](const QString &name) {
        if (name != QLatin1String("collision"))
            return false;
        const unsigned long t = reader->attributes().value(QStringLiteral("t")).toString().toULong();
        const unsigned long count = reader->attributes().value(QStringLiteral("count")).toString().toULong();
        bool stepComplete = false;
        CollisionGroups::GroupList *step = loadCollision(reader, root, idMap, stepComplete);
        // A wrong count is reported but the step is kept with the groups it has.
        if (step->size() != count) {
            QEL_LOG(log::Warning, "Collision", "There must be %lu collisions in group for time %lu , but I read only %zu",
                    count, t, step->size());
            xml::ReadDoubts::note(QStringLiteral("There must be %1 collisions in group for time %2, but read %3")
                                      .arg(count)
                                      .arg(t)
                                      .arg(step->size()));
        }
        if (!byTime.insert({t, step}).second) {
            xml::ReadDoubts::note(QStringLiteral("A second collision for time %1").arg(t));
            // A second step for the same time is not used; its groups never enter the id
            // map, so no later group can take one of them as its precursor.
            discarded.push_back(step);
            return true;
        }
        // Ids enter the map only once the whole step is read. For a duplicate id the first group
        // stays the one that later groups resolve to, while the second remains in its step.
        for (CollisionGroup *g : *step)
            if (!idMap.insert({g->getID(), g}).second) {
                QEL_LOG(log::Warning, "Collision", "Dupplicate CollisionGroup-ID %ld", g->getID());
                xml::ReadDoubts::note(QStringLiteral("Duplicate collision group id %1").arg(g->getID()));
            }
        return true;
    });
    if (!complete) {
        for (auto &entry : byTime)
            discarded.push_back(entry.second);
        deleteSteps(discarded);
        return false;
    }
    if (byTime.size() != expected) {
        QEL_LOG(log::Warning, "Collision", "There must be %lu groups defined, but I read only %zu", expected,
                byTime.size());
        xml::ReadDoubts::note(QStringLiteral("There must be %1 time steps, but read %2").arg(expected).arg(byTime.size()));
    }
    // The number of steps really read sets the length, not the count attribute, so a huge count
    // cannot size anything. Steps at t 0, 1 and 5 give a length of 3: 0 and 1 are taken, 2 becomes
    // an empty list and 5 is left over.
    const unsigned long kept = byTime.size();
    for (unsigned long i = 0; i < kept; ++i) {
        auto found = byTime.find(i);
        if (found != byTime.end()) {
            steps.push_back(found->second);
            // Taking used steps out leaves only the surplus ones in byTime for the loop below.
            byTime.erase(found);
        } else {
            QEL_LOG(log::Warning, "Collision", "Overlaycolor for time %lu is not found - inserting none", i);
            steps.push_back(new CollisionGroups::GroupList);
        }
    }
    // Steps beyond the kept range go; groups that took one of them as precursor forget it.
    std::set<CollisionGroup *> gone;
    for (auto &entry : byTime) {
        gone.insert(entry.second->begin(), entry.second->end());
        discarded.push_back(entry.second);
    }
    // Precursors are unlinked before the surplus groups are deleted, otherwise kept groups would
    // point to freed memory. The iterator continues from what erase returns, because the erased
    // one is no longer valid.
    if (!gone.empty())
        for (CollisionGroups::GroupList *step : steps)
            for (CollisionGroup *g : *step)
                for (auto p = g->getPreCursors().begin(); p != g->getPreCursors().end();)
                    p = gone.count(*p) ? g->getPreCursors().erase(p) : std::next(p);
    deleteSteps(discarded);
    return true;
}

} // namespace collision
} // namespace qel
