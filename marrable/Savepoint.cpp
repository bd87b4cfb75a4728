/*
 * Keeps a named set of data blocks, one per type name, and turns it into a stream record and back.
 * The blocks are raw pointers owned by the map: replacing one or destroying the savepoint deletes
 * them. save and load mirror each other field by field, so the layout can change only in both
 * together, along with RecordVersion. The stream's format version and byte order are left to the
 * caller.
 */
#include "marrable/Savepoint.h"

#include <QDateTime>

namespace qel {
namespace history {

namespace {
const qint32 RecordVersion = 1;
}

Savepoint::Savepoint(const QString &name) : m_Name(name.isEmpty() ? generatedName() : name)
{
}

Savepoint::~Savepoint()
{
    for (auto &block : m_Blocks)
        delete block.second;
}

QString Savepoint::generatedName()
{
    return QStringLiteral("Savepoint %1").arg(QDateTime::currentDateTime().toString(Qt::TextDate));
}

void Savepoint::addData(const QString &typeName, const QByteArray &data)
{
    addData(new Data(typeName, data));
}

void Savepoint::addData(Data *data)
{
    if (!data)
        return;
    auto found = m_Blocks.find(data->getTypeName());
    if (found != m_Blocks.end()) {
        // Adding the very record already stored must not delete it, or the map would keep a
        // dangling pointer.
        if (found->second != data)
            delete found->second;
        found->second = data;
        return;
    }
    m_Blocks.emplace(data->getTypeName(), data);
}

QByteArray Savepoint::getData(const QString &typeName) const
{
    // A missing type and a stored empty block look the same to the caller; getTypes tells them
    // apart.
    auto found = m_Blocks.find(typeName);
    return found == m_Blocks.end() ? QByteArray() : found->second->getData();
}

QStringList Savepoint::getTypes() const
{
    QStringList types;
    for (const auto &block : m_Blocks)
        types << block.first;
    return types;
}

uint64_t Savepoint::getCount() const
{
    return m_Blocks.size();
}

// Unlike the constructor, this accepts an empty name as it is.
void Savepoint::setName(const QString &name)
{
    if (name != m_Name)
        m_Name = name;
}

QDataStream &Savepoint::save(QDataStream &stream) const
{
    stream << RecordVersion << m_Name << static_cast<qint32>(m_Blocks.size());
    for (const auto &block : m_Blocks)
        stream << block.first << block.second->getData();
    return stream;
}

// The caller owns the result and can tell two kinds of null apart by the stream status: after a
// foreign version in intact data it is still Ok, after data that ended early it is not.
Savepoint *Savepoint::load(QDataStream &stream)
{
    qint32 version = 0;
    stream >> version;
    if (version != RecordVersion || stream.status() != QDataStream::Ok)
        return nullptr;

    QString name;
    qint32 blockCount = 0;
    stream >> name >> blockCount;
    auto *savepoint = new Savepoint(name);
    // Records carry no length: a damaged count must not make us spin past the end of the
    // data, so reading stops as soon as the stream has nothing left to give.
    for (qint32 i = 0; i < blockCount && stream.status() == QDataStream::Ok; ++i) {
        QString typeName;
        QByteArray data;
        stream >> typeName >> data;
        if (stream.status() != QDataStream::Ok)
            break;
        savepoint->addData(typeName, data);
    }
    if (stream.status() != QDataStream::Ok) {
        delete savepoint;
        return nullptr;
    }
    return savepoint;
}

} // namespace history
} // namespace qel
