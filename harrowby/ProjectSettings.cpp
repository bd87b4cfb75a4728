/*
 * Keeps a map of project settings behind a lock and moves it to and from one binary archive entry.
 * Setting a value filters by type, so that the writer meets only plain values, and the reader
 * applies the same list of types to whatever a file contains. Saving serialises under the lock and
 * writes to the archive after releasing it; loading empties the store, parses into a separate map
 * and installs that only when the whole entry was valid.
 */
#include "harrowby/ProjectSettings.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QBuffer>
#include <QDataStream>
#include <QStringList>

namespace qel {
namespace project {

namespace {

constexpr int StreamVersion = 10; // the Qt 4.6 format every project uses
constexpr const char *LogCategory = "Project";

// Smallest bytes one entry can take: key length, type id, null flag, and four bytes of
// the smallest value. A count beyond what the data can hold is refused before reading.
constexpr qint64 MinEntryBytes = 4 + 4 + 1 + 1;

// Reads the value that follows an entry's key, type id and null flag. False means an unlisted type
// or an impossible list length. A simple value that is cut off still returns true, so the caller
// must check the stream status afterwards.
bool readPlainValue(QDataStream &in, quint32 typeId, QVariant &value)
{
    switch (typeId) {
    case QMetaType::Bool: { bool v; in >> v; value = v; return true; }
    case QMetaType::Int: { qint32 v; in >> v; value = v; return true; }
    case QMetaType::UInt: { quint32 v; in >> v; value = v; return true; }
    case QMetaType::LongLong: { qint64 v; in >> v; value = v; return true; }
    case QMetaType::ULongLong: { quint64 v; in >> v; value = v; return true; }
    case QMetaType::Double: { double v; in >> v; value = v; return true; }
    case QMetaType::Float: { float v; in >> v; value = v; return true; }
    case QMetaType::QChar: { QChar v; in >> v; value = v; return true; }
    case QMetaType::QString: { QString v; in >> v; value = v; return true; }
    case QMetaType::QByteArray: { QByteArray v; in >> v; value = v; return true; }
    case QMetaType::QStringList: {
        // Read by hand so that the element count is checked against the data left.
        quint32 count = 0;
        in >> count;
        // Each string takes at least its 4-byte length: a count of 1000 needs 4000 bytes, so with
        // 100 left it is refused before anything is appended. The 64-bit product cannot overflow.
        if (in.status() != QDataStream::Ok || qint64(count) * 4 > in.device()->bytesAvailable())
            return false;
        QStringList list;
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QString s;
            in >> s;
            list.append(s);
        }
        value = list;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

const QString ProjectSettings::EntryName = QStringLiteral("projectsettings.bin");
ProjectSettings *ProjectSettings::mp_This = nullptr;
QMutex ProjectSettings::m_InstanceMutex;

ProjectSettings *ProjectSettings::getInstance()
{
    // Keeps two threads from each creating an instance on first use.
    QMutexLocker locker(&m_InstanceMutex);
    if (!mp_This)
        mp_This = new ProjectSettings();
    return mp_This;
}

ProjectSettings::ProjectSettings()
{
    // Runs while getInstance holds the non-recursive instance mutex, so nothing called from this
    // constructor may call getInstance again.
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::global::RESET_SETTINGS, this,
                                                                   &ProjectSettings::resetSettings);
}

ProjectSettings::~ProjectSettings()
{
    QMutexLocker locker(&m_InstanceMutex);
    if (mp_This == this)
        mp_This = nullptr;
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

bool ProjectSettings::isPlainType(const QVariant &value)
{
    // Lists the same types as readPlainValue. A type added only here could be saved, but
    // deserialize would then refuse the whole entry.
    switch (value.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return true;
    default:
        return false;
    }
}

QVariant ProjectSettings::getValue(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker locker(&m_Lock);
    const auto it = m_Values.constFind(key);
    // The default is returned only when the key is absent, and it is not stored.
    return it == m_Values.constEnd() ? defaultValue : it.value();
}

void ProjectSettings::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_Lock);
    // Tested before the key and type checks, so removing an unknown or empty key does nothing and
    // logs nothing.
    if (value.isNull()) {
        m_Values.remove(key);
        return;
    }
    if (key.isEmpty()) {
        QEL_LOG(qel::log::Error, LogCategory, "Cannot set a value for an empty key!");
        return;
    }
    // The store ends up in project files that other instances read; only plain values
    // can be read back without trusting the file's type names.
    if (!isPlainType(value)) {
        QEL_LOG(qel::log::Error, LogCategory, "Cannot store a value of type %s for '%s' in the project settings",
                value.typeName() ? value.typeName() : "unknown", qPrintable(key));
        return;
    }
    m_Values.insert(key, value);
}

void ProjectSettings::reset()
{
    QMutexLocker locker(&m_Lock);
    m_Values.clear();
}

QMap<QString, QVariant> ProjectSettings::values() const
{
    QMutexLocker locker(&m_Lock);
    return m_Values;
}

void ProjectSettings::resetSettings(qel::main::Event *event)
{
    // The event carries a pointer to the name of the group being reset. Without data, or for
    // another group, the store stays as it is.
    const auto *group = event ? static_cast<const QString *>(event->getData()) : nullptr;
    if (!group || *group != QLatin1String("Settings"))
        return;
    // reset takes the lock itself, so it must not be held here; the mutex is not recursive.
    reset();
}

QByteArray ProjectSettings::serialize(const QMap<QString, QVariant> &values)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    out.setVersion(StreamVersion);
    out << Magic;
    // The count goes before the entries because deserialize checks it against the remaining bytes
    // and then reads exactly that many.
    out << qint32(values.size());
    // Descending key order, as the stream's own map serialisation writes it.
    for (auto it = values.constEnd(); it != values.constBegin();) {
        // Steps back before reading, since constEnd refers to no entry. Keys a, b, c are written
        // as c, b, a.
        --it;
        // The stream writes a variant as type id, null flag and value, the parts deserialize reads
        // one by one.
        out << it.key() << it.value();
    }
    return data;
}

bool ProjectSettings::deserialize(const QByteArray &data, QMap<QString, QVariant> &values, QString *error)
{
    values.clear();
    // Each failure goes through here, so the caller never receives the entries read before the
    // fault.
    auto fail = [&](const QString &why) {
        values.clear();
        if (error)
            *error = why;
        return false;
    };
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    qint32 magic = 0;
    in >> magic;
    // A 32-bit integer has the same bytes in every stream version, so the magic can be checked
    // before the version is set.
    if (in.status() != QDataStream::Ok || magic != Magic)
        return fail(QStringLiteral("Format of the project settings is incompatible"));
    in.setVersion(StreamVersion);
    qint32 count = 0;
    in >> count;
    // An entry takes at least 10 bytes, so a count of 100 needs 1000 bytes to follow. A negative
    // count is refused too, and the 64-bit product cannot overflow.
    if (in.status() != QDataStream::Ok || count < 0 || qint64(count) * MinEntryBytes > buffer.bytesAvailable())
        return fail(QStringLiteral("the project settings are damaged (entry count %1)").arg(count));
    for (qint32 i = 0; i < count; ++i) {
        QString key;
        quint32 typeId = 0;
        // Read only to move the stream on to the value; the flag itself is not used.
        qint8 isNull = 0;
        in >> key >> typeId >> isNull;
        if (in.status() != QDataStream::Ok)
            return fail(QStringLiteral("the project settings are damaged (entry %1 is cut off)").arg(i));
        QVariant value;
        if (!readPlainValue(in, typeId, value))
            return fail(QStringLiteral("the project setting '%1' has a type (%2) that is not a plain value")
                            .arg(key)
                            .arg(typeId));
        // Catches values that end early, which readPlainValue does not report for simple types.
        if (in.status() != QDataStream::Ok)
            return fail(QStringLiteral("the project settings are damaged (value of '%1' is cut off)").arg(key));
        if (key.isEmpty())
            return fail(QStringLiteral("the project settings hold an entry without a key"));
        // If a key occurs twice, the entry read later replaces the earlier one.
        values.insert(key, value);
    }
    // The count must account for all the data; leftover bytes make the whole entry invalid.
    if (!in.atEnd())
        return fail(QStringLiteral("the project settings are damaged (data after the last entry)"));
    return true;
}

bool ProjectSettings::saveTo(qel::io::VyrTarFile *archive) const
{
    if (!archive)
        return false;
    QByteArray data;
    {
        // Held only while the bytes are made, so other threads can use the settings during the
        // archive write.
        QMutexLocker locker(&m_Lock);
        data = serialize(m_Values);
    }
    if (!archive->addData(data, EntryName)) {
        QEL_LOG(qel::log::Error, LogCategory, "Couldn't add the project settings: %s",
                qPrintable(archive->errorString()));
        return false;
    }
    return true;
}

bool ProjectSettings::loadFrom(qel::io::VyrTarFile *archive, QString *error)
{
    // Done first, so that a return without new values leaves the store empty instead of holding
    // the previous project's settings.
    reset();
    if (!archive || !archive->fileExists(EntryName)) {
        QEL_LOG(qel::log::Warning, LogCategory, "Project doesn't contain any project settings!");
        // A project without this entry counts as loaded: the result is true and error is left
        // untouched.
        return true;
    }
    bool ok = false;
    const QByteArray data = archive->getFileData(EntryName, &ok);
    // Parsed into a local map and assigned under the lock in one step, so readers never see a
    // half-loaded store.
    QMap<QString, QVariant> values;
    QString why;
    if (!ok)
        why = QStringLiteral("the project settings could not be read");
    else if (deserialize(data, values, &why)) {
        QMutexLocker locker(&m_Lock);
        m_Values = values;
        return true;
    }
    QEL_LOG(qel::log::Warning, LogCategory, "%s", qPrintable(why));
    if (error)
        *error = why;
    return false;
}

} // namespace project
} // namespace qel
