#pragma once

#include "kernel/KernelExport.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace qel {
namespace events {

/// Event ids are 32-bit in every module.
using EventId = uint32_t;

/// Registry of event names. addEvent hands out one id per (category, name) pair, the same
/// in every module; it is safe from static initialisers of any library.
class KERNEL_EXPORT EventHandler
{
public:
    static EventHandler *getInstance();

    /// Static shorthand for getInstance()->addEvent, usable in initialisers of ids.
    static EventId addEvent(const QString &category, const QString &name);
    EventId registerName(const QString &category, const QString &name);

    /// Marks a category live (a module registers its category when it is created).
    void registerEventTypes(const QString &category);
    void unregisterEventTypes(const QString &category);
    bool isCategoryRegistered(const QString &category) const;

    /// The category and name of an id; empty strings for an unknown id.
    QString getCategory(EventId id) const;
    QString getName(EventId id) const;
    /// The id of a pair that was added, or 0 (0 is never handed out).
    EventId findEvent(const QString &category, const QString &name) const;
    QStringList getEventNames(const QString &category) const;

private:
    EventHandler();
    struct Private;
    Private *d;
};

} // namespace events
} // namespace qel
