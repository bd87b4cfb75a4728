#pragma once

#include "marrable/MarrableExport.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>

namespace qel {
namespace history {

/// A named snapshot: at most one opaque data block per savepoint type. What a block
/// holds is the business of the module that registered the type.
class MARRABLE_EXPORT Savepoint
{
public:
    /// One block: the type it belongs to and its bytes.
    class Data
    {
    public:
        Data(const QString &typeName, const QByteArray &data) : m_TypeName(typeName), m_Data(data) {}
        const QString &getTypeName() const { return m_TypeName; }
        const QByteArray &getData() const { return m_Data; }

    private:
        QString m_TypeName;
        QByteArray m_Data;
    };

    /// An empty name is replaced by "Savepoint " and the current local date and time.
    explicit Savepoint(const QString &name = QString());
    virtual ~Savepoint();

    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    void addData(const QString &typeName, const QByteArray &data);
    /// Takes the record over; it replaces (and deletes) a block of the same type.
    void addData(Data *data);
    /// A copy of the block of that type, or an empty array.
    QByteArray getData(const QString &typeName) const;
    /// The type names of the blocks, in map order.
    QStringList getTypes() const;
    uint64_t getCount() const;

    const QString &getName() const { return m_Name; }
    void setName(const QString &name);

    /// Writes one record: version 1, the name, the number of blocks, then every block.
    QDataStream &save(QDataStream &stream) const;
    /// Reads one record; null when its version is not 1 or the stream ran dry inside it.
    static Savepoint *load(QDataStream &stream);

    /// The name given to a savepoint that was not named.
    static QString generatedName();

private:
    QString m_Name;
    std::map<QString, Data *> m_Blocks;
};

} // namespace history
} // namespace qel
