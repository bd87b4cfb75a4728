// The diagram handler: building kinds with decorations, fitting models, reading and
// writing the diagram section (every error row, byte-identical round trips), the report
// template, splitting hierarchy diagrams and the collision window's DIP columns.
#include "quarrow/DiagramTestSupport.h"

#include "RunScriptLine.h"
#include "kernel/main/commands/CommandRegistry.h"

#include "kernel/main/app/Overseer.h"
#include "kestovar/gui/CollisionGui.h"
#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/decorators/DiagramLegend.h"
#include "quarrow/diagrams/decorators/XYAxis.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/diagrams/kinds/CircleDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"
#include "quarrow/models/MultiDiagramProxy.h"
#include "quarrow/models/QelDiagramModel.h"
#include "quarrow/scene/SceneReferencePlane.h"

#include <QBuffer>
#include <QComboBox>
#include <QPainter>
#include <QSettings>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QTableWidget>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace diagramtest;
using namespace qel::diagram;
using namespace qel::diagram::diagrams;
using namespace qel::diagram::model;
using ModelHandle = qel::util::VyrPointer<DiagramModel>;

namespace {

// Writes the diagram with DiagramHandler::save into a string, so that two saves can be compared
// character by character. The diagram stays the caller's.
QString saved(Diagram *diagram)
{
    QString text;
    QXmlStreamWriter writer(&text);
    DiagramHandler::save(diagram, &writer);
    return text;
}

// Hands the text to DiagramHandler::load at its very start, without the reporttemplate element
// that generateFromTemplate expects around a diagram. The caller owns the result and has to check
// it for null before use.
std::unique_ptr<Diagram> loaded(const QString &text)
{
    QXmlStreamReader reader(text);
    return std::unique_ptr<Diagram>(DiagramHandler::getInstance()->load(&reader));
}

// The inner text goes in as raw markup, so callers can nest whole elements or pass broken ones.
// The attributes argument replaces the default set as a whole: a row that only wants another
// normmax has to repeat scalling and sumstepscalling too.
QString modelXml(const QString &inner, const QString &attributes = QStringLiteral(
                                          "scalling=\"1\" sumstepscalling=\"0\" normmax=\"400\" scalerate=\"1\""))
{
    return QStringLiteral("<model %1>%2</model>").arg(attributes, inner);
}

// The name is not checked here, which lets the error rows ask for "PieChart", which is no kind at
// all, or for "XYAxis", which is a decorator.
QString section(const QString &name)
{
    return QStringLiteral("<diagramsection name=\"%1\"><parameterset name=\"\" id=\"0\"/></diagramsection>").arg(name);
}

// The round trip test runs each of these seven kinds twice, without decorations and with all that
// the kind allows, which makes fourteen trips. A kind that is not in this list is not covered by
// that test.
const std::type_info *const g_Kinds[] = {&typeid(BarDiagram),       &typeid(StackedBarDiagram), &typeid(LineDiagram),
                                         &typeid(AreaDiagram),      &typeid(CircleDiagram),     &typeid(HierarchyDiagram),
                                         &typeid(StereoPlotDiagram)};

} // namespace

// The slots run in the order they are declared and share the three fixtures, so a test that
// renames a model or adds a plane has to undo it before the next one starts. The order upper,
// lower, third matters as well: tests compare models by their position.
class TestDiagramHandler : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelFixture> m_Upper, m_Lower, m_Third;

private slots:
    // Each model has two steps, which is where the range end of 2 in later tests comes from. The
    // third has no groups in step 0, so the tests also meet an empty step. Group "a" in step 1 of
    // the upper model has the normal (0, 1, 1), the one that dipColumns measures.
    void initTestCase()
    {
        qel::collision::Handler::getInstance();
        m_Upper.reset(new ModelFixture(QStringLiteral("upper"), {{{"a", Qt::red, 2}, {"b", Qt::blue, 1}},
                                                                 {{"a", Qt::red, 3, QVector3D(0, 1, 1), {"a"}}}}));
        m_Lower.reset(new ModelFixture(QStringLiteral("lower"), {{{"c", Qt::green, 1}}, {{"c", Qt::green, 1}}}));
        m_Third.reset(new ModelFixture(QStringLiteral("third"), {{}, {{"d", Qt::yellow, 4}}}));
        m_Upper->refill();
        m_Lower->refill();
    }

    // Releases the fixtures in the reverse order of their making and only then destroys the
    // collision handler, so that no fixture outlives it.
    void cleanupTestCase()
    {
        m_Third.reset();
        m_Lower.reset();
        m_Upper.reset();
        qel::collision::Handler::destroyInstance();
    }

    // Decorations travel as one number: createDiagram builds the decorators from it, and
    // getDecorations has to work out the same number from the finished diagram. XYAxis serves as
    // the unknown kind because it is a decorator and has no options of its own.
    void registryAndDecorations()
    {
        DiagramHandler *handler = DiagramHandler::getInstance();
        QCOMPARE(handler->getAvailableOptions(&typeid(CircleDiagram)), 13);
        QCOMPARE(handler->getAvailableOptions(&typeid(BarDiagram)), 15);
        {
            // The inner block ends this capture before the second one is opened further down, so
            // each message is looked for only in the output of its own call.
            LogCapture log;
            QCOMPARE(handler->getAvailableOptions(&typeid(XYAxis)), -1);
            QVERIFY(log.contains(QStringLiteral("DiagramHandler::getAvailableOptions - typeinfo in options not found")));
        }
        // Both diagrams and the later alignModelToDiagram call share this one model. Aligning
        // changes the model itself, which is why it comes after the checks on the diagrams.
        ModelHandle table(new TableModel({{1}}));
        std::unique_ptr<Diagram> bare(DiagramHandler::createDiagram(&typeid(BarDiagram), 0, table));
        QCOMPARE(DiagramHandler::getDecorations(bare.get()), 0);
        std::unique_ptr<Diagram> decorated(DiagramHandler::createDiagram(&typeid(BarDiagram), 6, table));
        QCOMPARE(DiagramHandler::getDecorations(decorated.get()), 6);
        QCOMPARE(DiagramHandler::getTypeName(decorated->getTypeInfo()), QStringLiteral("BarDiagram"));
        // A type that is no diagram gives an empty name.
        QCOMPARE(DiagramHandler::getTypeName(&typeid(int)), QString());
        // An area diagram needs scaled values, so aligning switches scaling on and sets the sum
        // step scaling to 2. The checks read both from the model, as the call has no result to
        // look at.
        handler->alignModelToDiagram(&typeid(AreaDiagram), table);
        QVERIFY(table->isScalling());
        QCOMPARE(table->getSumStepScalling(), 2);
        LogCapture log;
        handler->alignModelToDiagram(&typeid(XYAxis), table);
        QVERIFY(log.contains(QStringLiteral("DiagramHandler::alignModelToDiagram - diagram type not known")));
    }

    // Saves a diagram, loads it, saves it again and compares the two texts. This catches whatever
    // load drops or changes among the things save writes; a property that save never writes would
    // go unnoticed. The loaded diagram, not the first one, is then painted, so the test also shows
    // that load leaves a diagram ready for painting.
    void everyKindAndDecorationRoundTripsAndPaintsToSvg()
    {
        for (const std::type_info *kind : g_Kinds) {
            const int allowed = DiagramHandler::getInstance()->getAvailableOptions(kind);
            for (int decorations : {0, allowed}) {
                ModelHandle proxy(new MultiDiagramProxy());
                for (ModelFixture *fixture : {m_Upper.get(), m_Lower.get()}) {
                    // Each kind and decoration set gets new sub-models, because
                    // alignModelToDiagram changes the model it is given and one kind's scaling
                    // must not reach the next.
                    ModelHandle sub(new QelDiagramModel(fixture->groups, 1));
                    sub->setModelColor(new GroupColorModel(fixture->groups));
                    sub->setModelInfoText(new QelGroupModelInfoText(fixture->groups));
                    proxy->addDiagramModel(sub);
                }
                // Aligning comes before createDiagram, so the diagram is built on a model that
                // already has the scaling its kind wants.
                DiagramHandler::getInstance()->alignModelToDiagram(kind, proxy);
                std::unique_ptr<Diagram> diagram(DiagramHandler::createDiagram(kind, decorations, proxy));
                diagram->updateParameters();
                diagram->calculatePaintBaseValues();
                const QString first = saved(diagram.get());
                std::unique_ptr<Diagram> back = loaded(first);
                // Checked before the second save, which would otherwise get a null diagram. On
                // failure the message is the XML that could not be read.
                QVERIFY2(back, qPrintable(first));
                QCOMPARE(saved(back.get()), first);
                // Compared on its own as well, since equal texts alone would not show that the
                // decorations were there in the first place: if save left them out, both texts
                // would still match.
                QCOMPARE(DiagramHandler::getDecorations(back.get()), decorations);

                QBuffer buffer;
                // The generator writes into this buffer and does not own it, so the buffer is
                // declared first and outlives both the generator and the painter.
                buffer.open(QIODevice::WriteOnly);
                QSvgGenerator generator;
                generator.setOutputDevice(&buffer);
                QPainter painter(&generator);
                // Moves the origin down by the diagram's height, so that what paint draws at
                // negative y lands inside the picture instead of above its top edge.
                painter.translate(0, back->getSize().height());
                back->paint(&painter);
                // The generator writes the SVG document out when painting ends, so the buffer must
                // not be read before this call.
                painter.end();
                QSvgRenderer renderer(buffer.data());
                // This shows only that the output is a readable SVG; it says nothing about how the
                // diagram looks.
                QVERIFY2(renderer.isValid(), qPrintable(DiagramHandler::getTypeName(kind)));
            }
        }
    }

    // With no template in the settings, generateFromSettings falls back to a default: one bar
    // diagram with decorations 6 over a proxy that holds all three models and spans both steps.
    void defaultTemplateOverEveryModel()
    {
        // A value left by an earlier run would be used in place of the default, so the key is
        // removed first.
        qel::main::qelSettings()->remove(QStringLiteral("settings/reporttemplate"));
        const QList<Diagram *> diagrams = DiagramHandler::getInstance()->generateFromSettings();
        QCOMPARE(diagrams.size(), 1);
        // The list holds plain pointers that the caller has to delete. Taking the front is enough,
        // because the check above leaves the test unless there is exactly one.
        std::unique_ptr<Diagram> diagram(diagrams.front());
        QCOMPARE(DiagramHandler::getTypeName(diagram->getTypeInfo()), QStringLiteral("BarDiagram"));
        QCOMPARE(DiagramHandler::getDecorations(diagram.get()), 6);
        ModelHandle proxy = diagram->getModel();
        QVERIFY(proxy->isMulti());
        QCOMPARE(proxy->getDiagramModels().size(), size_t(3));
        QCOMPARE(diagram->getRangeFrom(), quint64(0));
        QCOMPARE(diagram->getRangeTo(), quint64(2));
        auto *first = dynamic_cast<QelDiagramModel *>(proxy->getDiagramModels().front().get());
        QVERIFY(first);
        QCOMPARE(first->getOption(), 1);
        QVERIFY(dynamic_cast<GroupColorModel *>(first->getModelColor().get()));
        // The upper model comes first in the proxy, so index 1 in step 0 is its second group: "a"
        // is red at 0 and "b" is blue at 1.
        QCOMPARE(proxy->getColor(0, 1).color(), QColor(Qt::blue));
    }

    // Each row gives a template, the warning it must cause and the number of diagrams that must
    // still come back. A row should be wrong in one way only, or another warning may come first
    // and hide the one it is meant for.
    void errors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("diagrams");
        // A correct diagram. It names the upper model, so it can be read only while that fixture
        // exists under this name.
        const QString good = QStringLiteral("<diagram from=\"0\" to=\"2\">%1%2</diagram>")
                                 .arg(modelXml(QStringLiteral("<qeldiagrammodel modelname=\"upper\" option=\"1\"/>")),
                                      section(QStringLiteral("BarDiagram")));
        // Puts the bad diagram between two good ones. The rows expect 1, not 2: reading keeps what
        // came before the broken diagram and stops there, so the good one after it is not read. A
        // reader that skipped the bad one and went on would return 2.
        auto wrap = [&good](const QString &bad) {
            return QStringLiteral("<reporttemplate>%1%2%1</reporttemplate>").arg(good, bad);
        };
        auto bad = [](const QString &modelText, const QString &sections) {
            return QStringLiteral("<diagram from=\"0\" to=\"1\">%1%2</diagram>").arg(modelText, sections);
        };
        const QString bar = section(QStringLiteral("BarDiagram"));
        QTest::newRow("empty") << QString() << "There is no reporttemplate defined!" << 0;
        QTest::newRow("not a template") << QStringLiteral("<form/>") << "Not a valid reporttemplate!" << 0;
        QTest::newRow("no size") << wrap(bad(modelXml("<multidiagramproxy/>"), bar)) << "unknown model size" << 1;
        QTest::newRow("size 0") << wrap(bad(modelXml("<multidiagramproxy size=\"0\"/>"), bar)) << "invalid size" << 1;
        // The proxy announces three models but holds two, so the reader has to notice the end of
        // the element and not trust the size.
        QTest::newRow("size beyond models")
            << wrap(bad(modelXml("<multidiagramproxy size=\"3\"><qeldiagrammodel modelname=\"upper\" option=\"1\"/>"
                              "<qeldiagrammodel modelname=\"lower\" option=\"1\"/></multidiagramproxy>"),
                        bar))
            << "multidiagramproxy holds fewer models than its size" << 1;
        QTest::newRow("other model") << wrap(bad(modelXml("<table/>"), bar)) << "malformed xml" << 1;
        QTest::newRow("section without name")
            << wrap(bad(modelXml("<qeltemplatestub option=\"1\" single=\"0\"/>"), "<diagramsection/>"))
            << "diagram with no name..." << 1;
        QTest::newRow("unknown section")
            << wrap(bad(modelXml("<qeltemplatestub option=\"1\" single=\"0\"/>"), section("PieChart"))) << "unknown diagram"
            << 1;
        QTest::newRow("no modelname") << wrap(bad(modelXml("<qeldiagrammodel option=\"1\"/>"), bar))
                                      << "missing attribute modelname" << 1;
        QTest::newRow("no option") << wrap(bad(modelXml("<qeldiagrammodel modelname=\"upper\"/>"), bar))
                                   << "missing attribute option" << 1;
        QTest::newRow("unknown model")
            << wrap(bad(modelXml("<qeldiagrammodel modelname=\"nobody\" option=\"1\"/>"), bar))
            << "Collisiongroups for element not found" << 1;
        QTest::newRow("no color")
            << wrap(bad(modelXml("<qeldiagrammodel modelname=\"upper\" option=\"1\"><modelcolor><singlemodelcolor/>"
                              "</modelcolor></qeldiagrammodel>"),
                        bar))
            << "missing attribute color" << 1;
        QTest::newRow("stub without single") << wrap(bad(modelXml("<qeltemplatestub option=\"1\"/>"), bar))
                                             << "missing attribute single" << 1;
        // A decorator needs a diagram to wrap, so the first section has to name a kind. XYAxis is
        // a known name here, which sets this row apart from the unknown section above.
        QTest::newRow("decorator first")
            << wrap(bad(modelXml("<qeltemplatestub option=\"1\" single=\"0\"/>"), section("XYAxis")))
            << "the first diagram section names a decorator" << 1;
        // The empty model text leaves the section as the first child, so there is no model yet to
        // build the bar diagram on.
        QTest::newRow("section before model") << wrap(bad(QString(), bar)) << "diagram section before the model" << 1;
        QTest::newRow("no section") << wrap(bad(modelXml("<qeltemplatestub option=\"1\" single=\"0\"/>"), QString()))
                                    << "diagram without diagram section" << 1;
        // Ranges are unsigned (getRangeFrom gives a quint64), so -1 has to be refused while it is
        // still text or a signed number; converted, it would become a huge step.
        QTest::newRow("negative range")
            << wrap(QStringLiteral("<diagram from=\"-1\" to=\"3\">%1%2</diagram>")
                        .arg(modelXml("<qeltemplatestub option=\"1\" single=\"0\"/>"), bar))
            << "invalid range" << 1;
        QTest::newRow("infinite height")
            << wrap(bad(modelXml("<qeltemplatestub option=\"1\" single=\"0\"/>",
                              "scalling=\"1\" sumstepscalling=\"0\" normmax=\"inf\""),
                        bar))
            << "invalid normmax" << 1;
        // 1e30 is finite and fits into a float, so the check for infinity that catches the row
        // above lets it pass. It takes an upper limit to refuse it.
        QTest::newRow("huge height")
            << wrap(bad(modelXml("<qeltemplatestub option=\"1\" single=\"0\"/>",
                                 "scalling=\"1\" sumstepscalling=\"0\" normmax=\"1e30\""),
                        bar))
            << "invalid normmax" << 1;
        // The text stops in the middle of a start tag. The good diagram before the cut is complete
        // and still counts.
        QTest::newRow("cut off") << QStringLiteral("<reporttemplate>%1<diagram from=\"0\" to=\"1\"><model").arg(good)
                                 << "the diagram ends before its end element" << 1;
        // 200 elements are opened inside one diagram and never closed. The reader has to give up
        // with a warning, and the good diagram before them is kept.
        QString deep = QStringLiteral("<reporttemplate>") + good + QStringLiteral("<diagram>");
        for (int i = 0; i < 200; ++i)
            deep += QStringLiteral("<x>");
        QTest::newRow("deep nesting") << deep << "broken diagram" << 1;
    }

    // Runs one row of errors_data. The capture starts before the template is read, because the
    // warnings come during that call, and the returned diagrams belong to the test.
    void errors()
    {
        QFETCH(QString, text);
        QFETCH(QString, warning);
        QFETCH(int, diagrams);
        LogCapture log;
        const QList<Diagram *> read = DiagramHandler::getInstance()->generateFromTemplate(text);
        QVERIFY2(log.contains(warning, 2000), qPrintable(warning));
        QCOMPARE(read.size(), diagrams);
        qDeleteAll(read);
    }

    // A diagram without from, to or scaling attributes is still read: each missing range end is
    // reported and becomes 0, scaling is off and normmax is 400. This differs from the error rows,
    // where a value that is present but invalid ends the reading.
    void missingRangeAndScaleReadAsDefaults()
    {
        LogCapture log;
        std::unique_ptr<Diagram> diagram = loaded(
            QStringLiteral("<diagram><model><qeldiagrammodel modelname=\"upper\" option=\"1\"/></model>%1</diagram>")
                .arg(section(QStringLiteral("BarDiagram"))));
        QVERIFY(diagram);
        QVERIFY(log.contains(QStringLiteral("from not found - set 0")));
        QVERIFY(log.contains(QStringLiteral("to not found - set 0")));
        QCOMPARE(diagram->getRangeTo(), quint64(0));
        QVERIFY(!diagram->getModel()->isScalling());
        QCOMPARE(diagram->getModel()->getNormMax(), 400.0f);
        // A template stub keeps the full range whatever the element says.
        std::unique_ptr<Diagram> stub = loaded(
            QStringLiteral("<diagram><model><qeltemplatestub option=\"1\" single=\"1\"/></model>%1</diagram>")
                .arg(section(QStringLiteral("BarDiagram"))));
        QCOMPARE(stub->getRangeTo(), quint64(2));
    }

    // One template element over a stub becomes one hierarchy diagram per model, each bound to a
    // single QelDiagramModel and not to a proxy. Two models share a name here, so a lookup by name
    // would bind the upper model twice; comparing the groups pointers shows which model each
    // diagram really has.
    void hierarchyDiagramsSplitPerModelEvenWithSharedNames()
    {
        m_Lower->element->setName(QStringLiteral("upper"));
        const QString text = QStringLiteral("<reporttemplate><diagram from=\"0\" to=\"0\">%1%2</diagram></reporttemplate>")
                                 .arg(modelXml(QStringLiteral("<qeltemplatestub option=\"16\" single=\"0\"/>")),
                                      section(QStringLiteral("HierarchyDiagram")));
        const QList<Diagram *> diagrams = DiagramHandler::getInstance()->generateFromTemplate(text);
        // The name is put back before the first check. A failing check leaves the function at
        // once, and the later tests would then find two models called "upper".
        m_Lower->element->setName(QStringLiteral("lower"));
        QCOMPARE(diagrams.size(), 3);
        std::vector<qel::collision::CollisionGroups *> bound;
        for (Diagram *diagram : diagrams) {
            auto *single = dynamic_cast<QelDiagramModel *>(diagram->getModel().get());
            QVERIFY(single);
            bound.push_back(single->getCollisionGroups());
        }
        QCOMPARE(bound[0], m_Upper->groups);
        QCOMPARE(bound[1], m_Lower->groups);
        QCOMPARE(bound[2], m_Third->groups);
        qDeleteAll(diagrams);
    }

    // Follows the two DIP columns from no plane to a plane, a turned plane and back to none. The
    // values are read in two ways: directly from DiagramHandler, which answers at once, and from
    // the window's table, which catches up later.
    void dipColumns()
    {
        DiagramHandler::initialize();
        qel::gui::collision::CollisionGui *gui = qel::collision::Handler::getInstance()->getCollisionGui();
        const auto columns = gui->getAdditionalTableColumns();
        // Has to come before the lookup of the last but one column, which would reach outside the
        // list if there were fewer than two.
        QVERIFY(columns.size() >= 2);
        QCOMPARE(columns[columns.size() - 2].title, QStringLiteral("DIP"));
        QCOMPARE(columns.back().title, QStringLiteral("DIP-Direction"));

        // Group 0 of step 1 has the normal (0, 1, 1). As long as the scene has no reference plane
        // there is nothing to measure against, and the text is empty.
        qel::collision::CollisionGroup *group = m_Upper->group(1, 0);
        QCOMPARE(DiagramHandler::getDip(m_Upper->element.get(), m_Upper->groups, group), QString());
        qel::util::VyrPointer<qel::scene::SceneElement> plane(
            new qel::scene::diagram::SceneReferencePlane(m_Upper->element.get(), QStringLiteral("plane")));
        qel::scene::GlobalScene::get()->addElement(plane);
        // The new plane faces +z. The normal (0, 1, 1) leans halfway from +z towards +y, which
        // gives a dip of 45, and +y lies 90 degrees from the plane's +x direction.
        QCOMPARE(DiagramHandler::getDip(m_Upper->element.get(), m_Upper->groups, group), QStringLiteral("45.0"));
        QCOMPARE(DiagramHandler::getDipDirection(m_Upper->element.get(), m_Upper->groups, group),
                 QStringLiteral("90.0"));
        // The window shows step 0, whose flat groups have dip 0; turning the plane refills it.
        gui->show();
        QTableWidget *table = gui->getTable();
        QVERIFY(table);
        // Reads the last but one column, which is DIP. Cells without an item are skipped, so the
        // list can be shorter than the table while it is being filled.
        auto dipsShown = [table]() {
            QStringList dips;
            for (int row = 0; row < table->rowCount(); ++row)
                if (QTableWidgetItem *item = table->item(row, table->columnCount() - 2))
                    dips << item->text();
            return dips;
        };
        // The table is filled while events are processed, so the test waits for the value and does
        // not read it once.
        QTRY_VERIFY_WITH_TIMEOUT(dipsShown().contains(QStringLiteral("0.0")), 30000);
        // The plane now has the same normal as the group in step 1, whose dip drops from 45 to 0.
        // The flat groups of step 0 go the other way, from 0 to 45.
        static_cast<qel::scene::diagram::SceneReferencePlane *>(plane.get())
            ->setPlaneNormal(qel::math::Vector<double, 4>(0, 1, 1, 0));
        QCOMPARE(DiagramHandler::getDip(m_Upper->element.get(), m_Upper->groups, group), QStringLiteral("0.0"));
        QTRY_VERIFY_WITH_TIMEOUT(dipsShown().contains(QStringLiteral("45.0")), 30000);
        // Old and new values must not stand side by side: a table that was only partly refilled
        // would still hold a 0.0.
        QVERIFY(!dipsShown().contains(QStringLiteral("0.0")));
        // Puts the scene back as it was. The next test looks up the first plane in the scene by
        // type and would find this one if it stayed.
        qel::scene::GlobalScene::get()->removeElement(plane);
        QCOMPARE(DiagramHandler::getDip(m_Upper->element.get(), m_Upper->groups, group), QString());
    }

    void refillingTheDipColumnsNeverRefusesAStructureChange()
    {
        // The window refills its rows, DIP columns included, on the application thread
        // while a script adds and removes the reference plane on another thread: every
        // line runs. Reading the columns is no computation, and never refuses a change.
        StepSpec many;
        // Forty groups with the normal (0, 1, 1) give the table many DIP cells to work out on each
        // refill, and each of them has a dip of 45 against a plane that faces +z.
        for (int i = 0; i < 40; ++i)
            many.push_back({QStringLiteral("g%1").arg(i), Qt::red, 1, QVector3D(0, 1, 1)});
        ModelFixture fixture(QStringLiteral("many"), {many});
        qel::gui::collision::CollisionGui *gui = qel::collision::Handler::getInstance()->getCollisionGui();
        gui->show();
        // The window shows this model's step 0 once its model list has it.
        QComboBox *models = gui->getModelList();
        QTRY_VERIFY_WITH_TIMEOUT(models->findText(QStringLiteral("many")) >= 0, 30000);
        models->setCurrentIndex(models->findText(QStringLiteral("many")));
        gui->setValue(0);
        // The comma makes each attempt refill the table first and count its rows afterwards, so
        // the wait does not depend on the window refilling itself.
        QTRY_VERIFY_WITH_TIMEOUT((gui->fillTable(), gui->getTable()->rowCount() >= 40), 30000);
        // The commands are made once, on this thread, as the program does at start-up.
        qel::main::CommandRegistry::getInstance()->resolve();
        const auto scene = qel::scene::GlobalScene::get();
        const QString planeType = qel::scene::diagram::SceneReferencePlane::TypeName;
        for (int round = 0; round < 60; ++round) {
            // The flag is atomic because the script thread sets it while this thread reads it. The
            // failure text is a plain string and needs no lock: only the script thread writes it,
            // and this thread reads it after the join.
            std::atomic<bool> done{false};
            QString failure;
            std::thread script([&] {
                failure = testsupport::runScriptLine(QStringLiteral("addreferenceplane(many,0,0,0,0,0,1)"));
                if (failure.isEmpty()) {
                    // The add command chooses the plane's name, so it has to be looked up before
                    // the plane can be removed. The lookup takes the first plane in the scene,
                    // which is the right one only because each round removes its own.
                    const QString name = scene->getFirstSceneElementByType(planeType)->getName();
                    failure = testsupport::runScriptLine(QStringLiteral("removesceneelement(%1)").arg(name));
                }
                // Set last, so that this thread goes on refilling and processing events until both
                // commands have returned.
                done = true;
            });
            while (!done) {
                gui->fillTable();
                // Events that the script thread posts to objects of this thread are delivered only
                // here, as the test does not return to an event loop during the round.
                QCoreApplication::processEvents();
            }
            // The join has to come before the check below. A failing check returns from the
            // function, and destroying a thread that was not joined would end the whole program.
            script.join();
            QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(failure)));
        }
        // The columns follow the plane's coming and going.
        qel::collision::CollisionGroup *group = fixture.group(0, 0);
        // The same two commands run once more, now on this thread and with no refill beside them,
        // so the dip can be checked between them: 45.0 with the plane, empty without it.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("addreferenceplane(many,0,0,0,0,0,1)")), QString());
        QCOMPARE(DiagramHandler::getDip(fixture.element.get(), fixture.groups, group), QStringLiteral("45.0"));
        const QString name = scene->getFirstSceneElementByType(planeType)->getName();
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("removesceneelement(%1)").arg(name)), QString());
        QCOMPARE(DiagramHandler::getDip(fixture.element.get(), fixture.groups, group), QString());
    }
};

QTEST_MAIN(TestDiagramHandler)
#include "tst_diagramhandler.moc"
