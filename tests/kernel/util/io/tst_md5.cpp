/*
 * Checks the MD5 helper against known digests and on its error path. Each input goes through the
 * overloads for byte arrays, raw pointers, text and devices, which must agree on one digest. The
 * device cases use a file that has just been written and is therefore not at its start. A device
 * that cannot be read must raise an exception rather than yield a digest.
 */
#include "kernel/util/Exception.h"
#include "kernel/util/io/MD5.h"

#include <QtTest>

#include <QBuffer>
#include <QTemporaryFile>

using qel::util::MD5;

class TestMD5 : public QObject
{
    Q_OBJECT
private slots:
    // The test suite of RFC 1321, through every entry point.
    void knownVectors_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << "c3fcd3d76192e4007dfb496cca67e13b";
        // These 62 bytes leave no room for the padding byte and the 8-byte length in one 64-byte
        // block, so a second block is needed.
        QTest::newRow("alphanumeric")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << "d174ab98d277d9f5a5611c2c9f419d9f";
        QTest::newRow("digits")
            << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
            << "57edf4a22be3c955ac49da2e2107b67a";
        // A million bytes are exactly 15625 blocks of 64, so the padding forms a block of its own.
        QTest::newRow("a million a, many blocks") << QByteArray(1000000, 'a') << "7707d6ae4e027c70eea2a935c2296f21";
    }
    void knownVectors()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, digest);
        QCOMPARE(MD5::calc(input), digest);
        QCOMPARE(MD5::calc(input.constData(), input.size()), digest);
        QCOMPARE(MD5::calc(QString::fromLatin1(input)), digest);
        // This overload gets no length and must find the end by the terminating zero. The limit
        // leaves out only the million-byte row, since the other inputs have at most 80 bytes.
        if (input.size() < 100)
            QCOMPARE(MD5::calc(input.constData()), digest);

        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(input), qint64(input.size()));
        // Wherever the file stands, the digest covers it from the start.
        QCOMPARE(MD5::calc(&file), digest);
        // The first call began at the end of the written data; this one begins wherever that call
        // left the file.
        QCOMPARE(MD5::calc(&file), digest);
    }

    void textIsHashedAsUtf8()
    {
        // U+00E4 is the byte pair c3 a4 in UTF-8; a Latin-1 conversion would hash the single byte
        // e4 and give another digest.
        QCOMPARE(MD5::calc(QStringLiteral("Zahnbogen \u00e4")), MD5::calc(QByteArray("Zahnbogen \xc3\xa4")));
    }

    void deviceNotOpenForReadingThrows_data()
    {
        QTest::addColumn<int>("openMode");
        QTest::newRow("closed") << int(QIODevice::NotOpen);
        QTest::newRow("write only") << int(QIODevice::WriteOnly);
    }
    void deviceNotOpenForReadingThrows()
    {
        QFETCH(int, openMode);
        QBuffer buffer;
        if (openMode != QIODevice::NotOpen)
            QVERIFY(buffer.open(QIODevice::OpenMode(openMode)));
        bool thrown = false;
        try {
            MD5::calc(&buffer);
        } catch (const qel::Exception &e) {
            // The flag stays false for a different message too, so the exact wording is part of
            // the check.
            thrown = e.getMessage() == QLatin1String("File is not open for reading");
        }
        QVERIFY(thrown);
        // The cast picks the device overload; a bare nullptr would fit the character pointer as
        // well.
        QVERIFY_EXCEPTION_THROWN(MD5::calc(static_cast<QIODevice *>(nullptr)), qel::Exception);
    }
};

QTEST_GUILESS_MAIN(TestMD5)
#include "tst_md5.moc"
