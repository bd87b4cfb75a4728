/*
 * Maps each pair of category and name to a numeric id and back. registerName, which addEvent
 * reaches through the single instance, appends the pair to a list and takes the new length as its
 * id; entries are never removed, so an id stays valid. Live categories are a separate set that
 * neither assigning nor looking up ids consults. One mutex guards all three containers.
 */
#include "kernel/main/events/EventHandler.h"

#include <QHash>
#include <QSet>
#include <QVector>
#include <mutex>

namespace qel {
namespace events {

struct EventHandler::Private
{
    mutable std::mutex mutex;
    QHash<QString, EventId> ids;          // "category\nname" -> id
    QVector<QPair<QString, QString>> names; // id - 1 -> (category, name)
    QSet<QString> liveCategories;
};

EventHandler::EventHandler() : d(new Private) {}

EventHandler *EventHandler::getInstance()
{
    // Function-local: safe when the first call comes from another library's static
    // initialiser. Never destroyed, so ids stay valid during static destruction.
    static EventHandler *instance = new EventHandler;
    return instance;
}

EventId EventHandler::addEvent(const QString &category, const QString &name)
{
    return getInstance()->registerName(category, name);
}

EventId EventHandler::registerName(const QString &category, const QString &name)
{
    // The newline keeps pairs apart that would otherwise join to the same text, such as "ab" with
    // "c" and "a" with "bc".
    const QString key = category + QLatin1Char('\n') + name;
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->ids.constFind(key);
    if (it != d->ids.constEnd())
        return it.value();
    d->names.append(qMakePair(category, name));
    // The first pair makes the list one long and gets id 1 at index 0, which is why the getters
    // read at id - 1.
    const EventId id = static_cast<EventId>(d->names.size());
    d->ids.insert(key, id);
    return id;
}

void EventHandler::registerEventTypes(const QString &category)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->liveCategories.insert(category);
}

void EventHandler::unregisterEventTypes(const QString &category)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Only the live mark goes; the category's ids and names can still be looked up.
    d->liveCategories.remove(category);
}

bool EventHandler::isCategoryRegistered(const QString &category) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->liveCategories.contains(category);
}

QString EventHandler::getCategory(EventId id) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // The range check must come first, as at() requires a valid index and id 0 would wrap around.
    return id >= 1 && id <= static_cast<EventId>(d->names.size()) ? d->names.at(id - 1).first : QString();
}

QString EventHandler::getName(EventId id) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return id >= 1 && id <= static_cast<EventId>(d->names.size()) ? d->names.at(id - 1).second : QString();
}

EventId EventHandler::findEvent(const QString &category, const QString &name) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->ids.value(category + QLatin1Char('\n') + name, 0);
}

QStringList EventHandler::getEventNames(const QString &category) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    QStringList out;
    // The list is in order of registration, so the names come out by ascending id.
    for (const auto &p : d->names)
        if (p.first == category)
            out << p.second;
    return out;
}

} // namespace events
} // namespace qel
