/*
 * Checks the project settings store from its byte format up to its place in an archive. The format
 * tests call the static serialize() and deserialize() on plain maps, with golden bytes, round
 * trips and a table of damaged inputs. The others work on the one shared instance: what setValue()
 * accepts, saving to and loading from a tar archive held in memory, and clearing through a global
 * event. Because that instance outlives each test, its contents are reset before every test
 * function.
 */
#include "harrowby/ProjectSettings.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QRect>
#include <QtTest>

using qel::project::ProjectSettings;

class TestProjectSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so values left in the
    // singleton by one test cannot reach the next.
    void init() { ProjectSettings::getInstance()->reset(); }

    void emptyStoreIsEightBytes()
    {
        QCOMPARE(ProjectSettings::serialize({}), QByteArray::fromHex("affe000100000000"));
    }

    void goldenEntryInDescendingKeyOrder()
    {
        QMap<QString, QVariant> values;
        values.insert(QStringLiteral("a"), QStringLiteral("x"));
        values.insert(QStringLiteral("b"), 7);
        // After the magic and the count of 2, each entry is the key's length in bytes, the key in
        // UTF-16, a type number, a null flag and the value. So b is length 2, 0062, type 2, flag
        // 00 and the integer 7. The entry for b comes first although QMap iterates upwards, so a
        // plain loop over the map would not give these bytes.
        const QByteArray expected = QByteArray::fromHex("affe0001"
                                                        "00000002"
                                                        "00000002" "0062" "00000002" "00" "00000007"
                                                        "00000002" "0061" "0000000a" "00" "00000002" "0078");
        QCOMPARE(ProjectSettings::serialize(values), expected);
    }

    void valuesComeBackWithTheirTypes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-42);
        QTest::newRow("uint") << QVariant(42u);
        // The 64-bit rows use values a narrower type would lose: minus 2 to the 40th does not fit
        // in 32 bits, and 2 to the 63rd does not fit in a signed 64-bit integer.
        QTest::newRow("longlong") << QVariant(-(qlonglong(1) << 40));
        QTest::newRow("ulonglong") << QVariant(qulonglong(1) << 63);
        QTest::newRow("double") << QVariant(0.2);
        QTest::newRow("string") << QVariant(QStringLiteral("kd-tree, \"quoted\""));
        // The explicit length keeps the leading zero byte, at which a plain C string would end.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xff", 3));
        QTest::newRow("stringlist") << QVariant(QStringList{QStringLiteral("a"), QString(), QStringLiteral("c")});
    }

    void valuesComeBackWithTheirTypes()
    {
        QFETCH(QVariant, value);
        QMap<QString, QVariant> values{{QStringLiteral("settings/key"), value}};
        QMap<QString, QVariant> back;
        QString error;
        QVERIFY2(ProjectSettings::deserialize(ProjectSettings::serialize(values), back, &error), qPrintable(error));
        QCOMPARE(back.size(), 1);
        // The type is compared on its own because QVariant's equality converts between numeric
        // types: an int 42 and an unsigned 42 compare equal.
        QCOMPARE(back.first().userType(), value.userType());
        QCOMPARE(back.first(), value);
    }

    void setValueRules()
    {
        ProjectSettings *settings = ProjectSettings::getInstance();
        settings->setValue(QStringLiteral("collisiondistance"), 0.5);
        QCOMPARE(settings->getValue(QStringLiteral("collisiondistance"), 0.2).toDouble(), 0.5);
        // An invalid QVariant removes the key, so the caller's default of 0.2 comes back.
        settings->setValue(QStringLiteral("collisiondistance"), QVariant());
        QCOMPARE(settings->getValue(QStringLiteral("collisiondistance"), 0.2).toDouble(), 0.2);
        settings->setValue(QString(), 1);
        // Covers two rules at once: the removed key left no entry behind, and the empty key in the
        // line above was not stored.
        QVERIFY(settings->values().isEmpty());
        // Only plain values can be read back from a project without trusting its type names.
        settings->setValue(QStringLiteral("colour"), QColor(Qt::red));
        QVERIFY(settings->values().isEmpty());
    }

    void brokenEntriesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        auto entry = [](const std::function<void(QDataStream &)> &body) {
            QByteArray data;
            QDataStream out(&data, QIODevice::WriteOnly);
            // QDataStream's encoding of a QVariant depends on the stream version, so a fixed one
            // keeps these bytes independent of the Qt in use.
            out.setVersion(10);
            body(out);
            return data;
        };
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("wrong magic") << QByteArray::fromHex("affe000200000000");
        QTest::newRow("no count") << QByteArray::fromHex("affe0001");
        QTest::newRow("negative count") << QByteArray::fromHex("affe0001ffffffff");
        // The count claims 2147483647 entries, but the bytes hold exactly one complete entry.
        QTest::newRow("count beyond the data") << QByteArray::fromHex("affe00017fffffff00000002006100000002000000000007");
        // The integer needs four bytes after the null flag and only one is there.
        QTest::newRow("truncated value") << QByteArray::fromHex("affe000100000001000000020061000000020000");
        QTest::newRow("odd string length") << QByteArray::fromHex("affe00010000000100000003006100000002000000000007");
        // The length 7ffffff0 is even, so unlike the row above it cannot be refused as half a
        // UTF-16 unit, only for running past the data.
        QTest::newRow("string longer than the data") << QByteArray::fromHex("affe0001000000017ffffff0006100000002000000000007");
        // The first eight bytes are a valid empty store; the ninth alone makes the input bad.
        QTest::newRow("trailing bytes") << QByteArray::fromHex("affe00010000000000");
        // This row and the next two are written by QDataStream itself and are well formed, so the
        // type of the value is what gets them refused.
        QTest::newRow("colour") << entry([](QDataStream &out) {
            out << ProjectSettings::Magic << qint32(1) << QStringLiteral("c") << QVariant(QColor(Qt::red));
        });
        QTest::newRow("rectangle") << entry([](QDataStream &out) {
            out << ProjectSettings::Magic << qint32(1) << QStringLiteral("r") << QVariant(QRect(1, 2, 3, 4));
        });
        QTest::newRow("nested map") << entry([](QDataStream &out) {
            out << ProjectSettings::Magic << qint32(1) << QStringLiteral("m")
                << QVariant(QVariantMap{{QStringLiteral("k"), 1}});
        });
        QTest::newRow("user type") << QByteArray::fromHex("affe0001000000010000000200610000040000000000046e616d65");
    }

    void brokenEntriesAreRefused()
    {
        QFETCH(QByteArray, data);
        // The map starts with an entry to show that a failed read also empties it and does not
        // leave old values standing.
        QMap<QString, QVariant> values{{QStringLiteral("kept?"), 1}};
        QString error;
        QVERIFY(!ProjectSettings::deserialize(data, values, &error));
        QVERIFY(values.isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void archiveRoundTripAndMissingEntry()
    {
        ProjectSettings *settings = ProjectSettings::getInstance();
        settings->setValue(QStringLiteral("collisiondistance"), 0.25);
        settings->setValue(QStringLiteral("settings/collisionhandler"), QStringLiteral("octree"));
        QBuffer device;
        qel::io::VyrTarFile writing(&device);
        QVERIFY(writing.open(QIODevice::WriteOnly));
        QVERIFY(settings->saveTo(&writing));
        QVERIFY(writing.close());
        QCOMPARE(device.data().size() % 512, 0);

        // Emptied first, so the values found below can only have come from the archive.
        settings->reset();
        qel::io::VyrTarFile reading(&device);
        QVERIFY(reading.open(QIODevice::ReadOnly));
        // The header is 8 bytes. The string entry takes 75, with a key of 25 characters and a
        // value of 6 at two bytes each, and the double entry takes 51, with a key of 17 characters
        // and an 8-byte value: 134 in total.
        QCOMPARE(reading.fileSize(ProjectSettings::EntryName), qint64(8 + (4 + 25 * 2 + 4 + 1 + 4 + 6 * 2) + (4 + 17 * 2 + 4 + 1 + 8)));
        QVERIFY(settings->loadFrom(&reading));
        QCOMPARE(settings->getValue(QStringLiteral("collisiondistance")).toDouble(), 0.25);
        QCOMPARE(settings->getValue(QStringLiteral("settings/collisionhandler")).toString(), QStringLiteral("octree"));
        reading.close();

        QBuffer emptyDevice;
        qel::io::VyrTarFile empty(&emptyDevice);
        QVERIFY(empty.open(QIODevice::WriteOnly));
        QVERIFY(empty.addData("x", QStringLiteral("other.bin")));
        QVERIFY(empty.close());
        QVERIFY(empty.open(QIODevice::ReadOnly));
        // An archive without the settings entry counts as a successful load of an empty store. The
        // values from the first archive are still set at this point, so the check below shows that
        // they are cleared.
        QVERIFY(settings->loadFrom(&empty));
        QVERIFY(settings->values().isEmpty());
    }

    void resetSettingsOnlyForTheSettingsGroup()
    {
        ProjectSettings *settings = ProjectSettings::getInstance();
        settings->setValue(QStringLiteral("k"), 1);
        QString other = QStringLiteral("Scene");
        // The argument points to a local string and the result is checked right after the call, so
        // the handler has to run inside fireEvent().
        qel::main::EventManager::getInstance()->fireEvent(qel::events::global::RESET_SETTINGS, &other);
        QCOMPARE(settings->values().size(), 1);
        QString group = QStringLiteral("Settings");
        qel::main::EventManager::getInstance()->fireEvent(qel::events::global::RESET_SETTINGS, &group);
        QVERIFY(settings->values().isEmpty());
    }
};

// The guiless main creates only a QCoreApplication, so the test runs without a display; QColor is
// a plain value and needs no more.
QTEST_GUILESS_MAIN(TestProjectSettings)
#include "tst_projectsettings.moc"
