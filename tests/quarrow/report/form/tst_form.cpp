/*
 * Drives the report form through its whole life: reading XML, saving it, copying it, and changing
 * its pages. Most checks load a literal text into a Form, then compare its pages, scripts,
 * comments or defaults with the expected values, or save it and load the result again to show that
 * a second save gives the same text. Load and save visitors are observed through their signals,
 * which fire while the form is still being read or written, so positions and partial texts are
 * taken inside the connected lambdas. Log messages are caught by a CapturedLog created ahead of
 * the call that should write them.
 */
#include "tests/quarrow/ReportTestSupport.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/report/elements/ElementDrawing.h"
#include "quarrow/report/elements/ElementImage.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/xml/KeptComments.h"
#include "quarrow/report/xml/Visitor.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qel::diagram::report;
using namespace reporttest;

namespace {

// Two pages with one element each, so page order can be told from the ids "a" and "b". The
// attribute on the second page makes its opening tag distinct, which the position check of the
// load visitor relies on.
const QString TwoPages = QStringLiteral("<?xml version=\"1.0\"?>\n<form version=\"0.1\">"
                                        "<page><rect id=\"a\"/></page>"
                                        "<page pagewidth=\"100\"><ellipse id=\"b\"/></page></form>");

// Gives one string per page, holding the ids of its top-level elements joined by commas. A page
// without elements still adds an empty string, so {""} means one empty page while an empty list
// means no page at all.
QStringList pageIds(const Form &form)
{
    QStringList ids;
    for (const auto &page : form.getPages()) {
        QStringList elements;
        for (const auto &element : page->getElements())
            elements << element->getId();
        ids << elements.join(QLatin1Char(','));
    }
    return ids;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row, fetching the columns by name. A column renamed in one place must be renamed in the other
// too.
class TestForm : public QObject
{
    Q_OBJECT
private slots:
    void readingRules_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("pages");
        // Text that must appear in the log; an empty one means the row does not look at the log.
        QTest::addColumn<QString>("message");
        QTest::newRow("two pages") << TwoPages << true << QStringList({"a", "b"}) << "";
        QTest::newRow("no version") << "<form><page/></form>" << false << QStringList() << "Version not specified!";
        QTest::newRow("other version") << "<form version=\"0.2\"><page/></form>" << false << QStringList()
                                       << "Version must be 0.1 but is: 0.2";
        QTest::newRow("other root") << "<report version=\"0.1\"/>" << false << QStringList() << "";
        // The page inside the section sits one level too deep and is not added. Only the empty
        // page after it counts, hence a single "" in the expected list and no "x".
        QTest::newRow("unknown child skipped with its content")
            << "<form version=\"0.1\"><section><page><rect id=\"x\"/></page></section><page/></form>" << true
            << QStringList({""}) << "Wrong stack size, page-Tag must be on level 1";
        QTest::newRow("unknown child named") << "<form version=\"0.1\"><section/></form>" << true << QStringList()
                                             << "Ignoring tag: section";
        // A failed load does not roll back: the third page is never closed, so load returns false,
        // but the two pages completed before the error stay in the form.
        QTest::newRow("broken after two pages")
            << "<form version=\"0.1\"><page><rect id=\"a\"/></page><page><rect id=\"b\"/></page><page>" << false
            << QStringList({"a", "b"}) << "";
        QTest::newRow("defaults with wrong closing tag fails")
            << "<form version=\"0.1\"><defaults><x></x></defaults><page/></form>" << true << QStringList({""}) << "";
        // A document type that declares an entity is refused before any page is read, while the
        // next row shows that a bare document type does no harm.
        QTest::newRow("entity declarations refused")
            << "<!DOCTYPE form [<!ENTITY a \"aaaa\">]><form version=\"0.1\"><page/></form>" << false << QStringList()
            << "Report XML must not declare entities";
        QTest::newRow("plain doctype allowed") << "<!DOCTYPE form><form version=\"0.1\"><page/></form>" << true
                                               << QStringList({""}) << "";
    }

    void readingRules()
    {
        QFETCH(QString, xml);
        QFETCH(bool, loaded);
        QFETCH(QStringList, pages);
        QFETCH(QString, message);
        testsupport::CapturedLog log;
        Form form;
        QCOMPARE(form.load(xml), loaded);
        // Compared for failed loads as well, so the rows also fix what a form holds after an
        // error.
        QCOMPARE(pageIds(form), pages);
        if (!message.isEmpty())
            QVERIFY2(log.sink->contains(message), qPrintable(message));
    }

    void saveAndLoadGiveTheSameText()
    {
        Form form;
        QVERIFY(form.load(TwoPages));
        auto *rect = ElementDrawing::createRectangle();
        rect->setId(QStringLiteral("template"));
        form.getDefaults()->addElement(rect);
        form.addScript(new Script(QStringLiteral("var x = 1;"), Script::AFTERLOAD));
        // Level NONE is a legal value and not a missing one. It has to survive the round trip,
        // otherwise the script would come back with another level and run at a time nobody asked
        // for.
        form.addScript(new Script(QStringLiteral("never"), Script::NONE));
        QString first;
        QVERIFY(form.save(&first));
        QVERIFY(first.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
        QVERIFY(first.contains(QLatin1String("\n\t<defaults>")));
        Form again;
        testsupport::CapturedLog log;
        QVERIFY(again.load(first));
        QString second;
        QVERIFY(again.save(&second));
        // The saved texts are compared with each other and not with TwoPages, because saving adds
        // an encoding, indentation, defaults and scripts that the source text lacks.
        QCOMPARE(second, first);
        // A level-0 script stays at level 0, without a message.
        QCOMPARE(again.getScripts().at(1)->getExecuteLevel(), int(Script::NONE));
        QVERIFY(!log.sink->contains(QStringLiteral("Unknown script execution level")));
        QCOMPARE(again.getDefaults()->getElements().size(), size_t(1));
    }

    // Comments before and after the form element are written back where they stood; those
    // inside it, and those past the caps, are not kept, and commentsNotKept counts them.
    void commentsAroundTheFormAreKept_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // The number of comments the text loses on loading, whether they stand inside the form or
        // exceed a cap.
        QTest::addColumn<int>("notKept");
        QTest::newRow("template") << "<?xml version=\"1.0\"?>\n<!-- Description: MARKERABC -->\n<!-- Author: -->\n"
                                     "<form version=\"0.1\"><page/></form>"
                                  << QStringList({" Description: MARKERABC ", " Author: "}) << QStringList() << 0;
        // The comments on the form level and in the page are both inside the form element, which
        // gives the count of 2. Only " end " behind the closing tag is kept, with its spaces.
        QTest::newRow("after and inside") << "<form version=\"0.1\"><!-- in --><page><!-- deeper --></page></form>"
                                             "<!-- end -->"
                                          << QStringList() << QStringList(" end ") << 2;
        QString many;
        QStringList kept;
        // Writes three comments more than the cap allows. The first MaxKeptComments are expected
        // back in order, and the remaining three make up the count in the last column.
        for (int i = 0; i < xml::MaxKeptComments + 3; ++i) {
            many += QStringLiteral("<!--%1-->").arg(i);
            if (i < xml::MaxKeptComments)
                kept << QString::number(i);
        }
        QTest::newRow("more than kept") << many + "<form version=\"0.1\"/>" << kept << QStringList() << 3;
        // This comment alone has exactly as many characters as may be kept. Together with the one
        // character of "a" before it the sum is one too many, so it is dropped. The later "b" is
        // still kept, which shows that a dropped comment uses up none of the allowance.
        const QString huge(xml::MaxKeptCommentChars, QLatin1Char('x'));
        QTest::newRow("too long together") << "<!--a--><!--" + huge + "--><form version=\"0.1\"/><!--b-->"
                                           << QStringList("a") << QStringList("b") << 1;
    }

    void commentsAroundTheFormAreKept()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, notKept);
        Form form;
        QVERIFY(form.load(text));
        QCOMPARE(form.getCommentsBefore(), before);
        QCOMPARE(form.getCommentsAfter(), after);
        // Counts from the raw text and needs no form, so it has to follow the same rules as
        // loading does.
        QCOMPARE(xml::commentsNotKept(text), notKept);
        QString saved;
        QVERIFY(form.save(&saved));
        Form again;
        QVERIFY(again.load(saved));
        QCOMPARE(again.getCommentsBefore(), before);
        QCOMPARE(again.getCommentsAfter(), after);
        // What was dropped on the first load is not in the saved text, so a second load has
        // nothing left to lose.
        QCOMPARE(xml::commentsNotKept(saved), 0);
    }

    void emptyDefaultsAreNotWritten()
    {
        Form form;
        // The call matters although its result is unused: merely asking for the defaults must not
        // make save write an element for them.
        form.getDefaults();
        QString text;
        QVERIFY(form.save(&text));
        QVERIFY(!text.contains(QLatin1String("defaults")));
    }

    // Defaults whose elements hold nothing (empty groups, groups of empty groups) leave out
    // their wrapper, so one save and the next write the same bytes; defaults that hold an
    // element keep it.
    void defaultsSaveTheSameTwice_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("written");
        QTest::newRow("an empty group")
            << "<form version=\"0.1\"><defaults><group></group></defaults></form>" << false;
        QTest::newRow("groups of empty groups")
            << "<form version=\"0.1\"><defaults><group><group/></group><group/></defaults></form>" << false;
        QTest::newRow("a rectangle in a group")
            << "<form version=\"0.1\"><defaults><group><group/><rect/></group></defaults></form>" << true;
    }

    void defaultsSaveTheSameTwice()
    {
        QFETCH(QString, xml);
        QFETCH(bool, written);
        Form form;
        QVERIFY(form.load(xml));
        QString first;
        QVERIFY(form.save(&first));
        // Searches the whole text for the word, which works because no id, script or other tag in
        // these rows contains it.
        QCOMPARE(first.contains(QLatin1String("defaults")), written);
        Form again;
        QVERIFY(again.load(first));
        QString second;
        QVERIFY(again.save(&second));
        QCOMPARE(second, first);
    }

    void loadingReplacesTheFormsScripts()
    {
        const QString xml = QStringLiteral("<form version=\"0.1\"><script>a()</script></form>");
        Form form;
        QVERIFY(form.load(xml));
        // The second load must replace the script of the first. If it appended, the form would
        // hold two scripts and run the same code twice.
        QVERIFY(form.load(xml));
        QCOMPARE(form.getScripts().size(), size_t(1));
        form.reset();
        QVERIFY(form.getScripts().empty());
    }

    void scriptLevels_data()
    {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("written");
        // A missing attribute falls back to level 1, whereas an attribute that is present but
        // empty, as in the last row, gives level 0.
        QTest::newRow("absent") << "" << 1 << "afterLoad";
        // The words are matched without regard to case and their levels combined: 1 for afterLoad
        // and 2 for afterAdd make 3. Saving writes the usual spelling back, not the one that was
        // read.
        QTest::newRow("mixed case") << "execute=\"AfterLoad|AFTERADD\"" << 3 << "afterLoad|afterAdd";
        QTest::newRow("add") << "execute=\"afterAdd\"" << 2 << "afterAdd";
        QTest::newRow("unknown word") << "execute=\"later\"" << 0 << "";
        QTest::newRow("empty") << "execute=\"\"" << 0 << "";
    }

    void scriptLevels()
    {
        QFETCH(QString, attribute);
        QFETCH(int, level);
        QFETCH(QString, written);
        // An empty attribute leaves "<script >", which is still well-formed XML, so one pattern
        // serves all rows.
        const qel::util::VyrPointer<Script> script(Script::load(QStringLiteral("<script %1>code</script>").arg(attribute)));
        QVERIFY(script);
        QCOMPARE(script->getExecuteLevel(), level);
        QString text;
        QXmlStreamWriter writer(&text);
        script->save(writer);
        QCOMPARE(attributesOf(text).value(QLatin1String("execute")).toString(), written);
        QVERIFY(text.contains(QLatin1String("<![CDATA[code]]>")));
    }

    void scriptSourcesComeOnlyFromTheModule()
    {
        testsupport::CapturedLog log;
        // The code of the named source comes first and the element's own text follows after a line
        // break, so inline code can use what the source defines. That is why the result ends in
        // "};" and then "x();".
        const qel::util::VyrPointer<Script> shipped(Script::load(QStringLiteral("<script src=\"pagecounter.qjs\">x();</script>")));
        QVERIFY(shipped->getCode().contains(QLatin1String("this.updatePageCounter = function")));
        QVERIFY(shipped->getCode().endsWith(QLatin1String("};\nx();")));
        QTemporaryDir dir;
        // The file really exists and is readable, so a refusal below cannot be explained by a
        // missing file.
        QFile local(dir.filePath(QStringLiteral("local.qjs")));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write("secret();");
        local.close();
        // Tries an absolute path, a path that climbs out of the folder and a name with a folder in
        // it. The source is left out in all three cases, and the script keeps only its own text
        // "t".
        for (const QString &source : {local.fileName(), QStringLiteral("../scripts/pagecounter.qjs"), QStringLiteral("x/y")}) {
            const qel::util::VyrPointer<Script> refused(Script::load(QStringLiteral("<script src=\"%1\">t</script>").arg(source)));
            QCOMPARE(refused->getCode(), QStringLiteral("t"));
        }
        QVERIFY(log.sink->contains(QStringLiteral("Could not open external script file")));
        const qel::util::VyrPointer<Script> resource(Script::loadFromResource(QStringLiteral("pagecounter.qjs")));
        QVERIFY(!resource->getCode().isEmpty());
        // A refused resource yields a script object with empty code, not a null pointer, so
        // callers have to look at the code to notice it.
        const qel::util::VyrPointer<Script> outside(Script::loadFromResource(QStringLiteral("../schema/report01.xsd")));
        QVERIFY(outside->getCode().isEmpty());
    }

    void visitorsReportInOrderWithPositions()
    {
        LoadVisitor visitor;
        QStringList order;
        QList<QPair<quint64, quint64>> pagePositions;
        connect(&visitor, &LoadVisitor::elementLoaded, [&](Element *element) { order << element->getId(); });
        // The positions are read inside the slot because they belong to the page being reported;
        // after the load they could no longer be matched to the single pages.
        connect(&visitor, &LoadVisitor::pageLoaded, [&](Page *) {
            order << QStringLiteral("page");
            pagePositions << qMakePair(visitor.getStartPosition(), visitor.getEndPosition());
        });
        Form form;
        QVERIFY(form.load(TwoPages, &visitor));
        QCOMPARE(order, QStringList({"a", "page", "b", "page"}));
        const int start = int(pagePositions.at(1).first);
        // The start position lies behind the '<' of the opening tag, so the search goes backwards
        // to find it. From there to the end position the text must be exactly the second page,
        // closing tag included.
        const int open = TwoPages.lastIndexOf(QLatin1Char('<'), start - 1);
        QCOMPARE(TwoPages.mid(open, int(pagePositions.at(1).second) - open),
                 QStringLiteral("<page pagewidth=\"100\"><ellipse id=\"b\"/></page>"));

        // Collected reports come at the end, once.
        order.clear();
        // From here the visitor holds its reports back. Two elements and two pages make four
        // entries once the collection ends, and ending it again must not deliver them a second
        // time.
        visitor.startCollection();
        QVERIFY(form.load(TwoPages, &visitor));
        QVERIFY(order.isEmpty());
        visitor.endCollection();
        QCOMPARE(order.size(), 4);
        visitor.endCollection();
        QCOMPARE(order.size(), 4);
    }

    void saveVisitorGivesTheTextWrittenSoFar()
    {
        Form form;
        QVERIFY(form.load(TwoPages));
        SaveVisitor visitor;
        QStringList texts;
        connect(&visitor, &SaveVisitor::pageSaved, [&](const Page *) {
            const QString text = visitor.getXmlString();
            texts << text;
            // Asking twice must give the same text, so reading does not use it up. A failing check
            // in this lambda only leaves the lambda; the test is marked as failed but the save
            // goes on.
            QCOMPARE(visitor.getXmlString(), text);
            // Unlike when loading, the start position is at or before the '<' of the page, so the
            // search goes forwards.
            const int open = text.indexOf(QLatin1Char('<'), int(visitor.getStartPosition()));
            QVERIFY(text.mid(open).startsWith(QLatin1String("<page")));
            QVERIFY(text.endsWith(QLatin1String("</page>")));
        });
        QString result;
        QVERIFY(form.save(&result, &visitor));
        QCOMPARE(texts.size(), 2);
        QVERIFY(result.startsWith(texts.at(1)));
        // The visitor lets go of its device when the save ends, so the text can only be asked for
        // while saving is under way.
        QVERIFY(!visitor.getDevice());
        QCOMPARE(visitor.getXmlString(), QString());
    }

    void saveVisitorDecodesCharactersSplitAcrossReads()
    {
        Form form;
        QVERIFY(form.load(QStringLiteral("<form version=\"0.1\"><page><rect name=\"\u00e4\u20ac\"/><rect name=\"\u00f6\"/></page></form>")));
        SaveVisitor visitor;
        QString last;
        // Fetches the text after each saved rectangle, so it is decoded in pieces. The characters
        // take two or three bytes in UTF-8, and a piece decoded wrongly would make the last text
        // differ from the start of the result.
        connect(&visitor, &SaveVisitor::elementSaved, [&](const Element *) { last = visitor.getXmlString(); });
        QString result;
        QVERIFY(form.save(&result, &visitor));
        QVERIFY(result.startsWith(last));
        QVERIFY(last.contains(QStringLiteral("\u00e4\u20ac")));
        QVERIFY(last.contains(QStringLiteral("\u00f6")));
    }

    void pagesFireTheirEventsOnce()
    {
        Form form;
        int added = 0, removed = 0;
        auto *events = qel::main::EventManager::getInstance();
        events->registerEventFunction(qel::events::diagram::PAGE_ADDED, [&](qel::main::Event *) { ++added; }, this, &form);
        events->registerEventFunction(qel::events::diagram::PAGE_REMOVED, [&](qel::main::Event *) { ++removed; }, this, &form);
        // The handle keeps the page alive after the form has given it up.
        const Page::Handle page(new Page(210, 297));
        form.addPage(page.get());
        // Adding a page the form already holds, and removing one it never held, must change
        // nothing and fire nothing. Both counters therefore end at 1.
        form.addPage(page.get());
        Page foreign(210, 297);
        form.removePage(&foreign);
        form.removePage(page.get());
        // The registered functions refer to local variables, so they must be gone before the
        // method ends. This stands ahead of the comparisons because a failing one returns at once.
        events->unregisterAllEventFunctionsOf(this);
        QCOMPARE(added, 1);
        QCOMPARE(removed, 1);
        QVERIFY(form.isModified());
    }

    void deepCopyClonesPagesAndDefaults()
    {
        Form form;
        QVERIFY(form.load(TwoPages));
        form.getDefaults()->addElement(ElementDrawing::createEllipse());
        const Form::Handle copy(form.clone());
        QCOMPARE(pageIds(*copy), pageIds(form));
        // Equal ids alone would also hold for shared pages; comparing the pointers proves that the
        // copy has its own.
        QVERIFY(copy->getPages().front() != form.getPages().front());
        QVERIFY(copy->getDefaults() != form.getDefaults());
        QVERIFY(!copy->isModified());
    }

    void reportFilesMayNameImagesBesideThem()
    {
        QTemporaryDir dir;
        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.filePath(QStringLiteral("logo.png"))));
        QFile file(dir.filePath(QStringLiteral("report.reportx")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<form version=\"0.1\"><page><img id=\"i\" src=\"logo.png\"/></page></form>");
        file.close();
        Form fromFile;
        // The relative name "logo.png" is looked up beside the report file, which only works
        // because this call knows the file's path.
        QVERIFY(fromFile.loadFromFile(file.fileName()));
        const auto element = fromFile.getPages().front()->findElement(QStringLiteral("i"));
        QVERIFY(!static_cast<ElementImage *>(element.get())->getImage().isNull());
        // The same text from memory (a project, a peer) reads no file.
        QVERIFY(file.open(QIODevice::ReadOnly));
        Form fromText;
        QVERIFY(fromText.load(QString::fromUtf8(file.readAll())));
        const auto other = fromText.getPages().front()->findElement(QStringLiteral("i"));
        QVERIFY(static_cast<ElementImage *>(other.get())->getImage().isNull());
        // A missing file is reported through the return value.
        QVERIFY(!fromFile.loadFromFile(dir.filePath(QStringLiteral("missing.reportx"))));
    }
};

// Supplies main with an application object. The moc include below it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
