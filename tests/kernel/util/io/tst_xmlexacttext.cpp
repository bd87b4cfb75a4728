// Names through XML exactly: as an element's text and as an attribute, each read back from a
// document a reader accepts; a plain name is written as it always was.
#include "kernel/util/io/XmlExactText.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

class TestXmlExactText : public QObject
{
    Q_OBJECT

private slots:
    void namesComeBack_data()
    {
        QTest::addColumn<QString>("name");
        // An attribute carries line breaks and tabs as character references: it is escaped
        // only for what XML cannot hold at all.
        QTest::addColumn<bool>("escaped");
        QTest::newRow("plain") << "lower jaw" << false;
        QTest::newRow("carriage return") << "L\rX" << false;
        QTest::newRow("line feed") << "L\nX" << false;
        QTest::newRow("U+0001") << QStringLiteral("low\u0001er") << true;
        QTest::newRow("backslash and r") << "L\\rX" << false;
        QTest::newRow("backslash and U+0001") << QStringLiteral("a\\u0001\u0001") << true;
        QTest::newRow("quotes") << "upper \"jaw\" 'x' <&>" << false;
        QTest::newRow("non-ASCII") << QStringLiteral("\u00e4\u00df \u2211 \U0001D11E") << false;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << true;
    }

    void namesComeBack()
    {
        QFETCH(QString, name);
        QFETCH(bool, escaped);
        QByteArray xml;
        {
            QXmlStreamWriter writer(&xml);
            writer.writeStartDocument();
            writer.writeStartElement(QStringLiteral("entry"));
            qel::io::writeExactAttribute(writer, QStringLiteral("referencename"), name);
            qel::io::writeExactTextElement(writer, QStringLiteral("name"), name);
            writer.writeEndElement();
            writer.writeEndDocument();
        }
        QXmlStreamReader reader(xml);
        QVERIFY(reader.readNextStartElement());
        QCOMPARE(qel::io::readExactAttribute(reader.attributes(), QStringLiteral("referencename")), name);
        QCOMPARE(reader.attributes().hasAttribute(QStringLiteral("referencenameescaped")), escaped);
        QVERIFY(reader.readNextStartElement());
        QCOMPARE(qel::io::readExactText(reader), name);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString() + QString::fromUtf8(xml)));
    }

    // A document written before names were escaped reads the same.
    void plainAttributesOfOlderFilesReadTheSame()
    {
        QXmlStreamReader reader(QByteArray("<e referencename=\"a\\u0041&#13;\"/>"));
        QVERIFY(reader.readNextStartElement());
        QCOMPARE(qel::io::readExactAttribute(reader.attributes(), QStringLiteral("referencename")),
                 QStringLiteral("a\\u0041\r"));
    }

    // Drawn texts in generated XML (an SVG): control characters become U+FFFD, nothing else changes.
    void generatedXmlIsMadeReadable()
    {
        const QByteArray svg = QStringLiteral("<svg><text>low\u0001er \u00e4\t\r\n</text></svg>").toUtf8();
        const QByteArray readable = qel::io::xmlHoldableUtf8(svg);
        QCOMPARE(QString::fromUtf8(readable), QStringLiteral("<svg><text>low\uFFFDer \u00e4\t\r\n</text></svg>"));
        QXmlStreamReader reader(readable);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY(!reader.hasError());
        const QByteArray clean("<svg/>");
        QCOMPARE(qel::io::xmlHoldableUtf8(clean), clean);
    }
};

QTEST_MAIN(TestXmlExactText)
#include "tst_xmlexacttext.moc"
