// A stored document laid out by its defaults and the collision results when it is shown:
// the records the diagram module gives every form without one of its own, the shipped
// master/detail script placing one copy of the defaults' section per collision group.
#include "quarrow/DiagramTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kestovar/controller/Handler.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/SceneView.h"
#include "quarrow/models/CollisionRecord.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/form/TableRecord.h"

#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

using namespace diagramtest;
using qel::diagram::model::CollisionRecord;
using qel::diagram::report::Document;
using qel::diagram::report::DocumentManager;
using qel::diagram::report::Element;
using qel::diagram::report::ElementGroup;
using qel::diagram::report::ElementText;
using qel::diagram::report::Form;

namespace {

/// The plain texts of the detail sections ("detail" groups) on every page, one line each.
QStringList detailLines(const Form &form)
{
    QStringList lines;
    for (const auto &page : form.getPages())
        for (const Element::Handle &element : page->getElements()) {
            auto *group = dynamic_cast<ElementGroup *>(element.get());
            if (!group || group->getId() != QLatin1String("detail"))
                continue;
            QStringList cells;
            for (Element *member : group->getElements())
                if (auto *text = dynamic_cast<ElementText *>(member))
                    cells << QTextDocumentFragment::fromHtml(text->getText()).toPlainText().trimmed();
            lines << cells.join(QLatin1Char('|'));
        }
    return lines;
}

const QByteArray Stored =
    "<?xml version=\"1.0\"?>\n<form version=\"0.1\">"
    "<defaults><group id=\"detail\" height=\"10\">"
    "<text id=\"model\" x=\"20\" width=\"40\">FIELD_model</text>"
    "<text id=\"group\" x=\"60\" width=\"40\">FIELD_group</text>"
    "<text id=\"area\" x=\"100\" width=\"40\">FIELD_area</text></group></defaults>"
    "<script src=\"masterdetails.qjs\" execute=\"afterLoad\"></script>"
    "<page pagewidth=\"210\" pageheight=\"297\">"
    "<group id=\"header\" height=\"20\"><text x=\"20\" width=\"100\">Collision groups</text></group>"
    "<group id=\"footer\" y=\"280\" height=\"10\"><rect x=\"20\" y=\"280\" width=\"100\" height=\"10\"/></group></page>"
    "<script execute=\"afterLoad\"><![CDATA[this.generateDetails(this.getPage(0), 'header', 'detail', 'footer', "
    "['model', 'group', 'area']);]]></script></form>\n";

} // namespace

class TestReportRecords : public QObject
{
    Q_OBJECT

    ControllerSetUp m_SetUp;

private slots:
    void initTestCase() { m_SetUp.begin(); }

    void cleanupTestCase()
    {
        DocumentManager::getInstance()->clear();
        m_SetUp.end();
    }

    void theRecordHoldsTheLastStepsGroups()
    {
        ModelFixture upper(QStringLiteral("upper"), {{{QStringLiteral("a0"), Qt::red, 1}},
                                                     {{QStringLiteral("a"), Qt::red, 2}, {QStringLiteral("b"), Qt::blue, 4}}});
        ModelFixture lower(QStringLiteral("lower"), {{{QStringLiteral("c0"), Qt::green, 3}}, {{QStringLiteral("c"), Qt::green, 1}}});
        upper.refill();
        qel::util::VyrPointer<qel::diagram::report::TableRecord> record(CollisionRecord::make());
        QVERIFY(record);
        QCOMPARE(record->getValue(QStringLiteral("models")).toInt(), 2);
        QCOMPARE(record->getValue(QStringLiteral("timesteps")).toInt(), 2);
        QVERIFY(record->hasDetailRecords());
        QStringList details;
        for (auto *detail = record->getDetailRecords()->getNext(); detail; detail = record->getDetailRecords()->getNext())
            details << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(detail->getValue(QStringLiteral("model")).toString(),
                                detail->getValue(QStringLiteral("group")).toString(),
                                detail->getValue(QStringLiteral("timestep")).toString(),
                                detail->getValue(QStringLiteral("area")).toString(),
                                detail->getValue(QStringLiteral("faces")).toString());
        details.sort();
        QCOMPARE(details, QStringList({"lower c 1 0.5 1", "upper a 1 1 2", "upper b 1 2 4"}));
        QVERIFY(!record->getValue(QStringLiteral("nosuchfield")).isValid());

        // Results being changed (their lock taken) are left out, and the log says so: the
        // application thread does not wait for them.
        LogCapture log;
        upper.groups->getLock()->lockForWrite();
        qel::util::VyrPointer<qel::diagram::report::TableRecord> partial(CollisionRecord::make());
        upper.groups->getLock()->unlock();
        int left = 0;
        while (auto *detail = partial->getDetailRecords()->getNext())
            left += detail->getValue(QStringLiteral("model")).toString() == QLatin1String("upper") ? 100 : 1;
        QCOMPARE(left, 1);
        QVERIFY(log.contains(QStringLiteral("The collision results of upper are being changed")));
    }

    // Shown in the viewer, the stored document gets one detail section per group of the
    // last step, filled from the records; the stored document keeps its placeholders.
    void aShownDocumentIsLaidOutByItsDefaultsAndTheRecords()
    {
        ModelFixture upper(QStringLiteral("upper"), {{{QStringLiteral("a"), Qt::red, 2}, {QStringLiteral("b"), Qt::blue, 4}}});
        ModelFixture lower(QStringLiteral("lower"), {{{QStringLiteral("c"), Qt::green, 1}}});
        upper.refill();
        CollisionRecord::install(true); // as the diagram module does when it starts
        const auto uninstall = qScopeGuard([] { CollisionRecord::install(false); });
        auto *document = new Document(QStringLiteral("groups"), Document::FORM);
        document->setData(Stored);
        DocumentManager::getInstance()->addDocument(QStringLiteral("groups"), document);

        qel::diagram::report::gui::ReportViewer viewer(QStringLiteral("project://groups"));
        auto *scene = qobject_cast<qel::diagram::report::graphics::GraphicsScene *>(viewer.getView()->scene());
        QVERIFY(scene && scene->getForm());
        QStringList lines = detailLines(*scene->getForm());
        lines.sort();
        QCOMPARE(lines, QStringList({"lower|c|0.5", "upper|a|1", "upper|b|2"}));
        QCOMPARE(DocumentManager::getInstance()->getDocument(QStringLiteral("groups"))->getData(), Stored);

        // Shown again (a second run): the same sections, read from a fresh record.
        viewer.setForm(viewer.getForm(), false);
        lines = detailLines(*qobject_cast<qel::diagram::report::graphics::GraphicsScene *>(viewer.getView()->scene())->getForm());
        QCOMPARE(lines.size(), 3);
    }
};

QTEST_MAIN(TestReportRecords)
#include "tst_reportrecords.moc"
