#pragma once

#include "harrowby/HarrowbyExport.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <QVariant>

class QByteArray;
class QIODevice;

namespace qel {
namespace io {
class VyrTarFile;
}
namespace main {
class Event;
}
namespace project {

/// The settings that belong to the open project rather than to the installation: a map
/// from keys to plain values (numbers, booleans, texts, byte arrays, text lists). Readers
/// pass their own default, so an empty store means every reader gets its default.
///
/// Stored in the project as "projectsettings.bin". The store is emptied when the scene is
/// cleared, when a project is read and when the framework resets the group "Settings".
/// Every operation is thread-safe (one non-recursive lock, never held across calls).
class HARROWBY_EXPORT ProjectSettings
{
public:
    static constexpr qint32 Magic = qint32(0xAFFE0001);
    static const QString EntryName;

    static ProjectSettings *getInstance();

    QVariant getValue(const QString &key, const QVariant &defaultValue = QVariant()) const;
    /// A null value removes the key; an empty key or a value of a type that is not plain
    /// is refused with a logged error.
    void setValue(const QString &key, const QVariant &value);
    void reset();
    /// All entries (a copy), ordered by key.
    QMap<QString, QVariant> values() const;

    /// Adds "projectsettings.bin" to the archive; false when it could not be added.
    bool saveTo(qel::io::VyrTarFile *archive) const;
    /// Replaces the store by the archive's entry. A missing, foreign or damaged entry
    /// leaves the store empty; the reason goes to error (when given) and the log.
    bool loadFrom(qel::io::VyrTarFile *archive, QString *error = nullptr);

    /// The entry's bytes for a map (stream version 10, big-endian, descending key order).
    static QByteArray serialize(const QMap<QString, QVariant> &values);
    /// Parses an entry; false (and the reason) for anything but a well-formed entry of
    /// plain values. Never allocates more than the data can hold.
    static bool deserialize(const QByteArray &data, QMap<QString, QVariant> &values, QString *error = nullptr);
    /// Whether a value's type may be stored.
    static bool isPlainType(const QVariant &value);

    void resetSettings(qel::main::Event *event);

    ProjectSettings(const ProjectSettings &) = delete;
    ProjectSettings &operator=(const ProjectSettings &) = delete;

private:
    ProjectSettings();
    ~ProjectSettings();

    mutable QMutex m_Lock;
    QMap<QString, QVariant> m_Values;

    static ProjectSettings *mp_This;
    static QMutex m_InstanceMutex;
};

} // namespace project
} // namespace qel
