// MD5 as the checksum list writes it: RFC 1321's vectors, the whole device from position
// 0 on, and the exception text for a device that cannot be read.

#include "vyr/updater/util/Exception.h"
#include "vyr/updater/util/MD5.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QtTest>

// Every MD5 slot hands an open QIODevice to MD5::calc and either compares the returned lower-case
// hex text or expects an exception; exceptionCopies tests vyr::Exception alone. Qt Test runs
// rfc1321 once for each row that rfc1321_data adds.
class TestMD5 : public QObject
{
    Q_OBJECT

private slots:
    void rfc1321_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("a-z") << QByteArray("abcdefghijklmnopqrstuvwxyz") << "c3fcd3d76192e4007dfb496cca67e13b";
        QTest::newRow("A-Za-z0-9")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << "d174ab98d277d9f5a5611c2c9f419d9f";
        QTest::newRow("8 x 1234567890") << QByteArray("1234567890").repeated(8) << "57edf4a22be3c955ac49da2e2107b67a";
    }
    void rfc1321()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, digest);
        QBuffer buffer(&input);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        buffer.seek(buffer.size()); // calc starts from position 0 wherever the device stands
        QCOMPARE(vyr::util::MD5::calc(buffer), digest);
    }

    void largerThanOneBlock()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        // This makes 3145745 bytes. The extra 17 leave a short tail after any power-of-two block
        // size above 16, so a reader that drops its last partial block fails here.
        QByteArray data(3 * 1024 * 1024 + 17, 'q');
        file.write(data);
        // Writing leaves the file position at the end, so this case too depends on calc going back
        // to 0.
        QVERIFY(file.flush());
        QCOMPARE(vyr::util::MD5::calc(file),
                 QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
    }

    void writeOnlyThrows()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        try {
            vyr::util::MD5::calc(buffer);
            // QFAIL records the failure and leaves the slot, so the comparison below runs only
            // when calc has thrown.
            QFAIL("no exception");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromLocal8Bit(e.what()),
                     QString("File is not open for reading\nThrown in vyr::util::MD5::calc vyr\\md5:463\n"));
        }
    }

    void exceptionCopies()
    {
        // The constructor takes message, file, line and function, but the text puts the function
        // before the file.
        const vyr::Exception original("m", "f.cpp", 7, "fn");
        const vyr::Exception copy(original);
        QCOMPARE(QByteArray(copy.what()), QByteArray("m\nThrown in fn f.cpp:7\n"));
    }
};

QTEST_GUILESS_MAIN(TestMD5)
#include "tst_md5.moc"
