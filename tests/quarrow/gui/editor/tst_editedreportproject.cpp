// A form edited in the report editor, stored, saved with the project and loaded again is
// shown by a viewer exactly as the editor had it, pixel for pixel.
#include "tests/harrowby/ProjectTestSupport.h"

#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/editor/ReportEditor.h"
#include "quarrow/report/documents/DocumentManager.h"

#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace qel::diagram::report;
using qel::diagram::report::gui::ReportEditor;
using projecttest::run;

class TestEditedReportProject : public QObject
{
    Q_OBJECT

private slots:
    void aStoredEditTravelsWithTheProject()
    {
        QTemporaryDir folder;
        DocumentManager *store = DocumentManager::getInstance();
        projecttest::emptyScene();
        // Answers the request for a name, which would otherwise wait for a user; saveToProject()
        // then stores the form as "edited". The asker is static, so the last line of the test puts
        // an empty one back.
        ReportEditor::setNameAsker([] { return QStringLiteral("edited"); });

        ReportEditor editor;
        QString text = ReportEditor::Template;
        // Goes in ahead of the page's end tag. The umlauts and the euro sign show whether text
        // outside ASCII survives the store and the project file.
        text.replace(QStringLiteral("\t</page>"),
                     QStringLiteral("\t\t<text x=\"20\" y=\"20\"><![CDATA[<b>Grüße</b> für 5 €]]></text>\n"
                                    "\t\t<rect x=\"30\" y=\"60\" width=\"50\" height=\"20\" fillcolor=\"#c03020\"/>\n"
                                    "\t\t<ellipse x=\"90\" y=\"60\" width=\"40\" height=\"40\" linewidth=\"1\"/>\n"
                                    "\t</page>"));
        // Of the three elements only the rectangle has x = 30 (the text has 20, the ellipse 90),
        // so the loop below moves just that one, to 35, 70.
        editor.loadFromXmlString(text);
        // A change in "Design": the rectangle moves.
        for (const Element::Handle &element : editor.getForm()->getPages().front()->getElements())
            if (element->getX() == 30.0f)
                element->setPosition(35, 70);
        QVERIFY(editor.saveToProject());
        const QImage edited = editor.getForm()->createImage(100);
        QVERIFY(!edited.isNull());

        const QString project = folder.filePath(QStringLiteral("edited.qelproject"));
        qel::commands::project::Save save;
        QString error;
        QVERIFY2(run(save, {project}, &error), qPrintable(error));
        // Emptied between saving and loading, so the name found afterwards can only come from the
        // project file.
        store->clear();
        qel::commands::project::Load load;
        QVERIFY2(run(load, {project}, &error), qPrintable(error));
        QCOMPARE(store->getNames(), QStringList(QStringLiteral("edited")));

        gui::ReportViewer viewer(QStringLiteral("project://edited"));
        const QImage shown = viewer.getForm()->createImage(100);
        // Compared first, so that a different page size is reported with its numbers and not just
        // as unequal images.
        QCOMPARE(shown.size(), edited.size());
        QVERIFY(shown == edited);
        ReportEditor::setNameAsker(ReportEditor::NameAsker());
    }
};

QTEST_MAIN(TestEditedReportProject)
#include "tst_editedreportproject.moc"
