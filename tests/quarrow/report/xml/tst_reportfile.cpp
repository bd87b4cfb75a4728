/*
 * Checks how report files become text: the byte order mark picks the encoding, bytes without one
 * are read as UTF-8, and the mark does not reach the text. The first test decodes byte arrays from
 * a table, the second goes through real files in a temporary folder.
 */
#include "quarrow/report/xml/ReportFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

using namespace qel::diagram::report;

class TestReportFile : public QObject
{
    Q_OBJECT

private slots:
    void decodesByTheByteOrderMark_data()
    {
        const QString text = QStringLiteral("<form>Grüße für 5 € 𝄞</form>");
        // IgnoreHeader keeps the codec from writing a mark of its own, so the UTF-16 rows can
        // prepend exactly the bytes they test.
        auto encoded = [&text](const char *codec, bool mark) {
            QTextCodec::ConversionFlags flags = mark ? QTextCodec::DefaultConversion : QTextCodec::IgnoreHeader;
            QTextEncoder encoder(QTextCodec::codecForName(codec), flags);
            return encoder.fromUnicode(text);
        };
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTF-8") << text.toUtf8() << text;
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xef\xbb\xbf") + text.toUtf8() << text;
        QTest::newRow("UTF-16, little end first") << encoded("UTF-16LE", false).prepend("\xff\xfe") << text;
        QTest::newRow("UTF-16, big end first") << encoded("UTF-16BE", false).prepend("\xfe\xff") << text;
        // A lone 0xfc cannot occur in UTF-8, so it becomes one replacement character while the
        // tags around it survive.
        QTest::newRow("Latin-1 is no UTF-8") << QByteArray("<form>\xfc</form>") << QStringLiteral("<form>\ufffd</form>");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void decodesByTheByteOrderMark()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(xml::decodeReportText(bytes), expected);
    }

    void readsOnlyReadableFiles()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("a.reportx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\xef\xbb\xbf<form/>"));
        file.close();
        // A marker value: the successful read must replace it, and after the two failed reads
        // below it must still be there.
        QString text = QStringLiteral("kept");
        QVERIFY(xml::readReportFile(path, &text));
        QCOMPARE(text, QStringLiteral("<form/>"));

        text = QStringLiteral("kept");
        QVERIFY(!xml::readReportFile(folder.filePath(QStringLiteral("missing.reportx")), &text));
        QVERIFY(!xml::readReportFile(folder.path(), &text));
        QCOMPARE(text, QStringLiteral("kept"));
    }
};

QTEST_MAIN(TestReportFile)
#include "tst_reportfile.moc"
