/*
 * Checks Savepoint by itself, without the handler: storing and finding blocks by type, the order
 * of the types, the generated name and the refusal of a record with another version. Each test
 * builds its own objects, so nothing is shared or cleaned up.
 */
#include "marrable/Savepoint.h"

#include <QDateTime>
#include <QtTest>

using qel::history::Savepoint;

class TestSavepoint : public QObject
{
    Q_OBJECT
private slots:
    void secondBlockOfATypeReplacesTheFirst()
    {
        Savepoint savepoint(QStringLiteral("s"));
        savepoint.addData(QStringLiteral("positions"), QByteArray("old"));
        // The savepoint takes over the new object. One type holds one block, so the count stays at
        // 1.
        savepoint.addData(new Savepoint::Data(QStringLiteral("positions"), QByteArray("new")));
        QCOMPARE(savepoint.getCount(), uint64_t(1));
        QCOMPARE(savepoint.getData(QStringLiteral("positions")), QByteArray("new"));
    }

    void missingTypeGivesEmptyData()
    {
        Savepoint savepoint(QStringLiteral("s"));
        savepoint.addData(QStringLiteral("a"), QByteArray("1"));
        // Types are compared with case, and an unknown one gives empty data, not an error.
        QVERIFY(savepoint.getData(QStringLiteral("A")).isEmpty());
        QVERIFY(savepoint.getData(QString()).isEmpty());
    }

    void typesAreInCaseSensitiveNameOrder()
    {
        Savepoint savepoint(QStringLiteral("s"));
        for (const char *type : {"selection", "Zeta", "positions", "alpha"})
            savepoint.addData(QString::fromLatin1(type), QByteArray(type));
        // Capital letters sort before small ones, which puts "Zeta" ahead of "alpha".
        QCOMPARE(savepoint.getTypes(),
                 (QStringList{"Zeta", "alpha", "positions", "selection"}));
    }

    void emptyNameIsGeneratedFromTheClock()
    {
        const QDateTime before = QDateTime::currentDateTime();
        Savepoint savepoint;
        const QString prefix = QStringLiteral("Savepoint ");
        QVERIFY(savepoint.getName().startsWith(prefix));
        const QDateTime stamp = QDateTime::fromString(savepoint.getName().mid(prefix.size()), Qt::TextDate);
        QVERIFY(stamp.isValid());
        // The name stores whole seconds, hence the tolerance.
        QVERIFY(qAbs(stamp.secsTo(before)) <= 2);
    }

    void recordOfForeignVersionIsRefused()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Version, name and a block count of zero.
            out << qint32(2) << QStringLiteral("x") << qint32(0);
        }
        QDataStream in(bytes);
        QCOMPARE(Savepoint::load(in), static_cast<Savepoint *>(nullptr));
    }
};

QTEST_GUILESS_MAIN(TestSavepoint)
#include "tst_savepoint.moc"
