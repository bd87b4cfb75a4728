/*
 * Runs the form validator over small hand-written documents, over the XML that a filled form
 * saves, and over a document type that points at a local server. The table slot schemaCases_data
 * feeds schemaCases, which checks the verdict and, on a refusal, asks for a message. The other
 * slots check the reported line, that saving and validating agree, and that no connection is made.
 * Each test or row builds its own validator, so no result carries over.
 */
#include "tests/quarrow/ReportTestSupport.h"

#include "quarrow/report/elements/ElementDrawing.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementImage.h"
#include "quarrow/report/elements/ElementLine.h"
#include "quarrow/report/elements/ElementSvg.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/elements/ElementTriangle.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/form/SimplePage.h"
#include "quarrow/report/xml/FormValidator.h"

#include <QTcpServer>
#include <QtTest>

using namespace qel::diagram::report;

namespace {

QString form(const QString &content)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<form version=\"0.1\">%1</form>").arg(content);
}

} // namespace

class TestFormValidator : public QObject
{
    Q_OBJECT
private slots:
    void schemaCases_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty form") << form("") << true;
        QTest::newRow("form without version") << "<form/>" << false;
        QTest::newRow("page in page") << form("<page><page/></page>") << false;
        QTest::newRow("defaults in page") << form("<page><defaults/></page>") << false;
        QTest::newRow("border style dash line") << form("<page><rect border-style=\"dash line\"/></page>") << true;
        QTest::newRow("border style none") << form("<page><rect border-style=\"none\"/></page>") << true;
        QTest::newRow("border style unknown") << form("<page><rect border-style=\"wavy\"/></page>") << false;
        QTest::newRow("group with x") << form("<page><group x=\"1\"><rect/></group></page>") << false;
        QTest::newRow("hidden element") << form("<page><text visible=\"false\">t</text></page>") << true;
        // Levels combine like flags: two words joined by a bar pass, and so does no word at all,
        // but one unknown word fails the document.
        QTest::newRow("both levels") << form("<script execute=\"afterLoad|afterAdd\">a</script>") << true;
        QTest::newRow("empty level") << form("<script execute=\"\">a</script>") << true;
        QTest::newRow("unknown level") << form("<script execute=\"later\">a</script>") << false;
        QTest::newRow("number not a float") << form("<page pagewidth=\"wide\"/>") << false;
        QTest::newRow("text with children") << form("<page><text>a<b>b</b></text></page>") << false;
        // The helper closes the root while the page is still open, so this is a syntax error and
        // not a breach of the schema.
        QTest::newRow("malformed") << form("<page>") << false;
        QTest::newRow("schema instance namespace")
            << "<form xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xsi:noNamespaceSchemaLocation=\"http://127.0.0.1:1/x.xsd\" version=\"0.1\"/>"
            << false;
        // The entity is declared but not used, and the root alone would pass, so the declaration
        // itself must be enough for a refusal.
        QTest::newRow("entity declaration") << "<!DOCTYPE form [<!ENTITY a \"b\">]><form version=\"0.1\"/>" << false;
    }

    void schemaCases()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        FormValidator validator;
        QCOMPARE(validator.validate(xml), valid);
        if (!valid)
            QVERIFY(!validator.getMessage().isEmpty());
    }

    void malformedTextGivesItsLine()
    {
        FormValidator validator;
        QVERIFY(!validator.validate(QStringLiteral("<form version=\"0.1\">\n<page>\n<rect/>\n</form>")));
        QCOMPARE(validator.getLine(), 4);
    }

    void everythingOurWritersProduceValidates()
    {
        Form::Handle form(new Form());
        auto *page = new SimplePage(210, 297);
        form->addPage(page);
        auto *text = new ElementText();
        text->setText(QStringLiteral("<b>hello</b>"));
        text->setStyle(QStringLiteral("font: 9pt Arial;"));
        text->setVisible(false);
        page->getContentGroup()->addElement(text);
        auto *line = static_cast<ElementLine *>(ElementLine::create());
        line->setLineEndP2(ElementLine::ARROW);
        line->setLineColor(QColor(1, 2, 3, 4));
        page->addElement(line);
        auto *triangle = ElementTriangle::create();
        triangle->setBorderStyle(Qt::NoPen);
        triangle->setBorderColor(QColor(Qt::transparent));
        page->addElement(triangle);
        auto *ellipse = static_cast<ElementDrawing *>(ElementDrawing::createEllipse());
        ellipse->setFillColor(QColor(10, 20, 30, 40));
        page->getFooterGroup()->addElement(ellipse);
        auto *image = new ElementImage();
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        image->setImage(picture);
        page->addElement(image);
        auto *svg = new ElementSvg();
        svg->setSvgData("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"5\" height=\"5\"/>");
        page->addElement(svg);
        page->addElement(ElementFactory::getInstance()->createElement(QStringLiteral("diagram")));
        page->addElement(ElementFactory::getInstance()->createElement(QStringLiteral("svgdiagram")));
        page->addScript(new Script(QStringLiteral("x"), Script::NONE));
        // Or-ing the two levels gives an integer, which C++ does not turn back into the enum by
        // itself, hence the cast.
        form->addScript(new Script(QStringLiteral("y"), Script::EXECUTELEVEL(Script::AFTERLOAD | Script::AFTERADD)));
        form->getDefaults()->addElement(ElementDrawing::createRectangle());
        QString xml;
        QVERIFY(form->save(&xml));
        FormValidator validator;
        // On failure the message carries the validator's text, its line and the whole XML, so the
        // offending line can be looked up in the log.
        QVERIFY2(validator.validate(xml), qPrintable(validator.getMessage() + QStringLiteral(" line ") +
                                                       QString::number(validator.getLine()) + QLatin1Char('\n') + xml));
    }

    void validationAsksNothingFromTheNetwork()
    {
        QTcpServer server;
        // Without a port given, the system picks a free one; serverPort() then puts it into the
        // document type below.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        FormValidator validator;
        const QString xml = QStringLiteral("<!DOCTYPE form SYSTEM \"http://127.0.0.1:%1/form.dtd\"><form version=\"0.1\"/>")
                                .arg(server.serverPort());
        // The verdict does not matter here, only whether reading the document type led to a
        // connection.
        validator.validate(xml);
        // The server takes in connections from the event loop. Without this wait a connection made
        // by the validator would not be pending yet and the check would prove nothing.
        QTest::qWait(200);
        QVERIFY(!server.hasPendingConnections());
    }
};

QTEST_MAIN(TestFormValidator)
#include "tst_formvalidator.moc"
