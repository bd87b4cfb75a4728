// The diagram settings dialog over three scene models with collision results, driven as a
// user drives it: sources, data types and the kinds they allow, decorations, time steps,
// colours, accepting, and showing an existing diagram (which a rebuild or a Cancel never
// destroys).
#include "quarrow/DiagramTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/decorators/XYAxis.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/diagrams/kinds/CircleDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"
#include "quarrow/gui/DiagramSettingsDialog.h"
#include "quarrow/models/ModelColor.h"
#include "quarrow/models/MultiDiagramProxy.h"
#include "quarrow/models/QelDiagramModel.h"

#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/parameters/ParameterSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace diagramtest;
using qel::diagram::DiagramHandler;
using qel::diagram::diagrams::Diagram;
using qel::diagram::model::QelDiagramModel;
using qel::gui::diagram::DiagramSettingsDialog;

namespace {

// Builds time steps that each hold the same two groups, g0 in red and g1 in blue. steps(6) gives
// the step indices 0 to 5, which the slider checks below rely on.
std::vector<StepSpec> steps(int count)
{
    std::vector<StepSpec> result;
    for (int s = 0; s < count; ++s)
        result.push_back({{QStringLiteral("g0"), QColor(Qt::red), 1}, {QStringLiteral("g1"), QColor(Qt::blue), 2}});
    return result;
}

// Reads the check marks, not the selection, and returns the ticked names in list order.
QStringList checkedNames(const DiagramSettingsDialog &dialog)
{
    QStringList names;
    for (int row = 0; row < dialog.sourceList()->count(); ++row)
        if (dialog.sourceList()->item(row)->checkState() == Qt::Checked)
            names << dialog.sourceList()->item(row)->text();
    return names;
}

// Kinds that do not suit the data type stay in the box and are merely disabled, so the flag has to
// be read from the item model. The cast relies on QComboBox using a QStandardItemModel, as it does
// by default.
QStringList enabledKinds(const DiagramSettingsDialog &dialog)
{
    auto *model = qobject_cast<QStandardItemModel *>(dialog.kindBox()->model());
    QStringList names;
    for (int i = 0; i < dialog.kindBox()->count(); ++i)
        if (model->item(i)->isEnabled())
            names << dialog.kindBox()->itemText(i);
    return names;
}

// Gives -1 when no entry has exactly this text; the spelling is that of the box, not of the
// diagram class.
int kindIndex(const DiagramSettingsDialog &dialog, const char *text)
{
    return dialog.kindBox()->findText(QLatin1String(text));
}

// Takes a snapshot of the prototype pointers in the order of the kind box. Two snapshots show
// whether a change in the dialog replaced the objects or kept them. The list owns nothing.
QList<Diagram *> prototypes(const DiagramSettingsDialog &dialog)
{
    QList<Diagram *> all;
    for (int i = 0; i < dialog.kindBox()->count(); ++i)
        all << dialog.prototype(i);
    return all;
}

QString unitDefault(Diagram *diagram, const QString &name)
{
    for (qel::main::ParameterSet *set : diagram->getParameterSets())
        if (set->getParameterSetName() == qel::diagram::diagrams::XYAxis::getOptionsName())
            for (qel::main::AbstractParameter *parameter : set->getParameterList())
                if (parameter->getParameterName() == name)
                    return parameter->getDefaultParameterForDefaultGUI();
    return QStringLiteral("<none>");
}

// Listed in the order of the box, because enabledKinds() keeps that order and the lists are
// compared as a whole. The box's other two kinds are the hierarchy and the stereo plot, each
// enabled for its own data type alone.
const QStringList Standard = {"Linediagram", "Bardiagram", "Stackedbardiagram", "Circlediagram", "Areadiagram"};

} // namespace

// The three models are built once and shared by the tests. A test that adds steps must refill them
// before it ends, or the slider limits in later tests would be off.
class TestDiagramSettingsDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Pointers, so that the models can be built after the controller exists and freed before it is
    // destroyed.
    std::unique_ptr<ModelFixture> m_A, m_B, m_C;

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        qel::collision::Handler::getInstance();
        m_A = std::make_unique<ModelFixture>(QStringLiteral("A"), steps(6));
        m_B = std::make_unique<ModelFixture>(QStringLiteral("B"), steps(6));
        m_C = std::make_unique<ModelFixture>(QStringLiteral("C"), steps(6));
        m_A->refill();
        m_B->refill();
    }

    void cleanupTestCase()
    {
        // The models go first, while the controller they were created under is still there.
        m_A.reset();
        m_B.reset();
        m_C.reset();
        qel::collision::Handler::destroyInstance();
    }

    void startsWithEveryModelAndTheStandardKinds()
    {
        DiagramSettingsDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(checkedNames(dialog), QStringList({"A", "B", "C"}));
        QCOMPARE(dialog.dataTypeBox()->currentText(), QStringLiteral("Area"));
        QCOMPARE(dialog.kindBox()->count(), 7);
        QCOMPARE(enabledKinds(dialog), Standard);
        // The sliders start at 0, so six steps and a maximum of 5 belong together.
        const int stepsCount = int(qel::collision::Handler::getInstance()->getTimeStepCount());
        QCOMPARE(stepsCount, 5); // the last step's index
        QCOMPARE(dialog.toSlider()->maximum(), stepsCount);
        QCOMPARE(dialog.toSlider()->value(), stepsCount);
        QCOMPARE(dialog.fromSlider()->value(), 0);
        // Tab 2 is left out of the check and may be in either state.
        for (int tab = 0; tab < 4; ++tab)
            QVERIFY(dialog.tabs()->isTabEnabled(tab) || tab == 2);
        // Three sources: every prototype reads one multi-model.
        QVERIFY(dialog.prototype(0)->getModel()->isMulti());
        QCOMPARE(dialog.getDiagramTypeName(), QStringLiteral("Linediagram"));
    }

    // The rows cover both ways of choosing the model to keep: the row clicked last wins, and
    // without a click the last ticked one stays.
    void hierarchyKeepsOneModel_data()
    {
        QTest::addColumn<int>("clicked"); // row clicked last, -1 for none
        QTest::addColumn<QString>("kept");
        QTest::newRow("B clicked last") << 1 << "B";
        QTest::newRow("nothing clicked") << -1 << "C";
    }

    void hierarchyKeepsOneModel()
    {
        QFETCH(int, clicked);
        QFETCH(QString, kept);
        DiagramSettingsDialog dialog;
        // Calls the slot without touching the check mark, so all three sources are still ticked
        // when the data type changes.
        if (clicked >= 0)
            dialog.itemClicked(dialog.sourceList()->item(clicked));
        dialog.dataTypeBox()->setCurrentText(QStringLiteral("Hierarchy"));
        QCOMPARE(checkedNames(dialog), QStringList(kept));
        QCOMPARE(enabledKinds(dialog), QStringList("Hierarchydiagram"));
        QCOMPARE(dialog.getDiagramTypeName(), QStringLiteral("Hierarchydiagram"));
        // With one source left, the prototypes read that model directly and no longer through a
        // multi-model.
        QVERIFY(!dialog.prototype(0)->getModel()->isMulti());
    }

    // A second model ticked beside a hierarchy's one (the keyboard's space ticks it without a
    // click) is never dropped from the diagram in silence: Ok waits and the hint says why,
    // and no developer's warning reaches the console; with one model ticked again, Ok
    // hands out that model's hierarchy.
    void hierarchyOfTwoTickedModelsIsRefusedWithTheReason()
    {
        // Created before the dialog, so that messages from its constructor are captured too.
        LogCapture log;
        DiagramSettingsDialog dialog;
        dialog.dataTypeBox()->setCurrentText(QStringLiteral("Hierarchy"));
        QCOMPARE(checkedNames(dialog), QStringList("C"));
        dialog.sourceList()->item(0)->setCheckState(Qt::Checked);
        QCOMPARE(checkedNames(dialog), QStringList({"A", "C"}));
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QVERIFY(!ok->isEnabled());
        // Calling accept() goes round the disabled button, as the Return key might, so the dialog
        // has to refuse by itself as well.
        dialog.accept();
        QVERIFY(!dialog.getDiagram());
        QVERIFY(dialog.result() != QDialog::Accepted);
        // The hint is looked up by a part of its text among the dialog's labels, so rewording it
        // means changing this search too.
        QLabel *hint = nullptr;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            if (label->text().contains(QStringLiteral("one model")))
                hint = label;
        QVERIFY(hint);
        // isHidden() reports a widget's own state. isVisible() would be false for every label
        // here, since the dialog itself is never shown in this test.
        QVERIFY(!hint->isHidden());
        QVERIFY(!log.contains(QStringLiteral("this should not happen")));

        // Row 2 is C, the model the hierarchy had kept. Unticking it leaves A, so the diagram must
        // follow the check marks and not the earlier choice.
        dialog.sourceList()->item(2)->setCheckState(Qt::Unchecked);
        QVERIFY(ok->isEnabled());
        QVERIFY(hint->isHidden());
        dialog.accept();
        QVERIFY(dialog.getDiagram());
        // The cast gives null for a multi-model, so a result also proves that the hierarchy reads
        // one model directly.
        auto *model = dynamic_cast<QelDiagramModel *>(dialog.getDiagram()->getModel().get());
        QVERIFY(model);
        QCOMPARE(model->getName(), QStringLiteral("A"));
    }

    void stereoplotAndBack()
    {
        DiagramSettingsDialog dialog;
        dialog.dataTypeBox()->setCurrentText(QStringLiteral("Stereoplot"));
        QCOMPARE(enabledKinds(dialog), QStringList("Stereoplotdiagram"));
        QCOMPARE(dialog.getDiagramTypeName(), QStringLiteral("Stereoplotdiagram"));
        // A stereo plot shows one step, so the single step slider replaces the range sliders.
        QVERIFY(dialog.stepGroup()->isHidden() == false);
        // The ! binds before the ==, so this line requires the range group to be hidden.
        QVERIFY(!dialog.rangeGroup()->isHidden() == false);

        dialog.dataTypeBox()->setCurrentText(QStringLiteral("Area"));
        QCOMPARE(enabledKinds(dialog), Standard);
        // A kind that cannot show areas is not left chosen.
        QVERIFY(Standard.contains(dialog.getDiagramTypeName()));
    }

    // The hint to tick a source shows only while no source is ticked, however it was ticked.
    void theSourceHintShowsOnlyWithoutSources()
    {
        DiagramSettingsDialog dialog;
        QLabel *hint = nullptr;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            if (label->text() == QStringLiteral("You have to select at least one data source."))
                hint = label;
        QVERIFY(hint);
        QVERIFY(hint->isHidden());
        // Repeats what a mouse click does in a list: the check mark changes first, then
        // itemClicked is reported. The hint has to appear after the last source is unticked.
        for (int row = 0; row < dialog.sourceList()->count(); ++row) {
            dialog.sourceList()->item(row)->setCheckState(Qt::Unchecked);
            dialog.itemClicked(dialog.sourceList()->item(row));
        }
        QVERIFY(!hint->isHidden());
        // A tick by keyboard, which clicks nothing.
        dialog.sourceList()->item(1)->setCheckState(Qt::Checked);
        QVERIFY(hint->isHidden());
    }

    // Without a ticked source Ok is disabled, and an accept that comes anyway (Return) is
    // refused: no empty diagram is handed out.
    void okNeedsASource()
    {
        DiagramSettingsDialog dialog;
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QVERIFY(ok->isEnabled());
        for (int row = 0; row < dialog.sourceList()->count(); ++row)
            dialog.sourceList()->item(row)->setCheckState(Qt::Unchecked);
        QVERIFY(!ok->isEnabled());
        dialog.accept();
        // Rejected is also the result a dialog starts with, so this says that the refused accept()
        // left it unfinished.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.getDiagram());
        dialog.sourceList()->item(1)->setCheckState(Qt::Checked);
        QVERIFY(ok->isEnabled());
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const std::unique_ptr<Diagram> accepted(dialog.getDiagram()); // handed out: the caller's
        QVERIFY(accepted);
    }

    void noSourceDisablesTheTabsAndKeepsThePrototypes()
    {
        DiagramSettingsDialog dialog;
        for (int row = 0; row < 2; ++row) {
            dialog.sourceList()->item(row)->setCheckState(Qt::Unchecked);
            dialog.itemClicked(dialog.sourceList()->item(row));
        }
        // C is still ticked at this point, so the tabs must not be disabled by the first two
        // changes.
        QVERIFY(dialog.tabs()->isTabEnabled(1));
        // Taken while C is still a source, as the state that the dialog has to keep once nothing
        // is ticked.
        const QList<Diagram *> before = prototypes(dialog);
        dialog.sourceList()->item(2)->setCheckState(Qt::Unchecked);
        dialog.itemClicked(dialog.sourceList()->item(2));
        for (int tab = 1; tab <= 3; ++tab)
            QVERIFY(!dialog.tabs()->isTabEnabled(tab));
        QVERIFY(dialog.tabs()->isTabEnabled(0));
        // The pointers have to be the same in the same order: without a source there is no model
        // to build new prototypes from, so the old ones stay in place.
        QCOMPARE(prototypes(dialog), before);
    }

    void timeStepRanges()
    {
        DiagramSettingsDialog dialog;
        const int last = dialog.toSlider()->maximum();
        // The slider names the last step to show, while the diagram stores the end just after it:
        // 3 on the slider becomes a range end of 4.
        dialog.toSlider()->setValue(3);
        // The range goes to the prototypes of all kinds, not just the chosen one, so changing the
        // kind keeps it.
        for (Diagram *diagram : prototypes(dialog)) {
            QCOMPARE(diagram->getRangeTo(), quint64(4));
            QVERIFY(!diagram->isRangeToEnd());
        }
        // "From" above "To": red, nothing applied.
        dialog.fromSlider()->setValue(5);
        QVERIFY(dialog.fromSlider()->styleSheet().contains(QStringLiteral("255,0,0")));
        for (Diagram *diagram : prototypes(dialog))
            QCOMPARE(diagram->getRangeFrom(), quint64(0));
        // 2 is below 3 again, so the mark goes and the range is applied: from 2 up to but not
        // including 4, which is steps 2 and 3.
        dialog.fromSlider()->setValue(2);
        QVERIFY(dialog.fromSlider()->styleSheet().isEmpty());
        for (Diagram *diagram : prototypes(dialog)) {
            QCOMPARE(diagram->getRangeFrom(), quint64(2));
            QCOMPARE(diagram->getRangeTo(), quint64(4));
        }
        // The last position stands for "to the end" instead of a fixed step number.
        dialog.toSlider()->setValue(last);
        for (Diagram *diagram : prototypes(dialog))
            QVERIFY(diagram->isRangeToEnd());

        // Circle: one step only, chosen with the step slider.
        dialog.kindBox()->setCurrentIndex(kindIndex(dialog, "Circlediagram"));
        QVERIFY(dialog.stepGroup()->isHidden() == false);
        QVERIFY(!dialog.rangeGroup()->isHidden() == false);
        Diagram *circle = dialog.prototype(kindIndex(dialog, "Circlediagram"));
        // One step is a range of length 1, as the end is exclusive. Step 4 below is therefore
        // stored as 4 to 5.
        QCOMPARE(circle->getRangeTo() - circle->getRangeFrom(), quint64(1));
        dialog.stepSlider()->setValue(4);
        QCOMPARE(circle->getRangeFrom(), quint64(4));
        QCOMPARE(circle->getRangeTo(), quint64(5));
    }

    void decorationsPerKind()
    {
        DiagramSettingsDialog dialog;
        const int line = kindIndex(dialog, "Linediagram");
        dialog.kindBox()->setCurrentIndex(line);
        QCheckBox *legend = dialog.decorationBox(DiagramHandler::LegendBit);
        QVERIFY(legend->isChecked());
        QVERIFY(DiagramHandler::getDecorations(dialog.prototype(line)) & DiagramHandler::LegendBit);
        // click() emits clicked() as a user's click does; setChecked() would not.
        legend->click();
        QVERIFY(!legend->isChecked());
        // The prototypes are rebuilt for the new decorations, and the chosen kind must survive
        // that.
        QCOMPARE(dialog.kindBox()->currentIndex(), line);
        QVERIFY(!(DiagramHandler::getDecorations(dialog.prototype(line)) & DiagramHandler::LegendBit));
        // Just the legend's bit may go; the axis shows that the other decorations are carried over
        // to the new prototype.
        QVERIFY(DiagramHandler::getDecorations(dialog.prototype(line)) & DiagramHandler::XYAxisBit);

        dialog.kindBox()->setCurrentIndex(kindIndex(dialog, "Bardiagram"));
        dialog.kindBox()->setCurrentIndex(line);
        // Kinds are identified by the address of their type_info, which is why typeid is passed
        // with an ampersand.
        const int available = DiagramHandler::getInstance()->getAvailableOptions(&typeid(qel::diagram::diagrams::LineDiagram));
        for (int bit : {1, 2, 4, 8})
            QVERIFY2(dialog.decorationBox(bit)->isChecked() == ((available & bit) != 0), qPrintable(QString::number(bit) + " of " + QString::number(available)));
        // Going to another kind and back rebuilds nothing: the line prototype made without a
        // legend is still without one.
        QVERIFY(!(DiagramHandler::getDecorations(dialog.prototype(line)) & DiagramHandler::LegendBit));
    }

    void axisUnitsFollowTheDataType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("y");
        QTest::addColumn<QString>("x");
        // The y unit changes with the data type in each row, while the x unit is "steps" except
        // for the quotient, whose two axes have defaults of their own.
        QTest::newRow("faces") << "Faces" << "triangles" << "steps";
        QTest::newRow("quotient") << "Perimeter to Area Quotient" << "Y" << "X";
        QTest::newRow("perimeter") << "Perimeter" << "mm" << "steps";
        QTest::newRow("area") << "Area" << "qmm" << "steps";
    }

    void axisUnitsFollowTheDataType()
    {
        QFETCH(QString, type);
        QFETCH(QString, y);
        QFETCH(QString, x);
        DiagramSettingsDialog dialog;
        dialog.kindBox()->setCurrentIndex(kindIndex(dialog, "Bardiagram"));
        // "Area" is what the dialog starts with, and setting the same text again emits no change.
        // Going to "Faces" first makes the switch to "Area" a real one.
        if (type == QLatin1String("Area"))
            dialog.dataTypeBox()->setCurrentText(QStringLiteral("Faces"));
        dialog.dataTypeBox()->setCurrentText(type);
        // Fetched after the switch, because a rebuild may have replaced the prototype that was
        // there before.
        Diagram *bar = dialog.prototype(dialog.kindBox()->currentIndex());
        QCOMPARE(unitDefault(bar, qel::diagram::diagrams::XYAxis::getYUnitName()), y);
        QCOMPARE(unitDefault(bar, qel::diagram::diagrams::XYAxis::getXUnitName()), x);
    }

    void acceptingAStereoPlotOverFittingPlanesResetsTheStep()
    {
        DiagramSettingsDialog dialog;
        dialog.dataTypeBox()->setCurrentText(QStringLiteral("Stereoplot"));
        // Moved away from 0 first, or the reset checked at the end could not be seen.
        dialog.stepSlider()->setValue(3);
        Diagram *stereo = dialog.prototype(dialog.kindBox()->currentIndex());
        // The option has no accessor in the dialog, so it is found by its name among the diagram's
        // parameters and switched on through its text form. castString() reports whether the text
        // was accepted.
        for (qel::main::ParameterSet *set : stereo->getParameterSets())
            for (qel::main::AbstractParameter *parameter : set->getParameterList())
                if (parameter->getParameterName() == QStringLiteral("Use Scene fitting planes"))
                    QVERIFY(parameter->castString(QStringLiteral("1")));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.stepSlider()->value(), 0);
        // The accepted diagram is the prototype itself, not a copy. The dialog is destroyed after
        // the delete below, so it must have given the prototype up by then.
        QCOMPARE(dialog.getDiagram(), stereo);
        delete stereo; // handed out: the caller's
    }

    void setDiagramSelectsSourcesAndType_data()
    {
        // These are the type names that getTypeByName() looks up, such as "BarDiagram"; the kind
        // box spells the same kind "Bardiagram".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("type");
        QTest::newRow("bar over perimeter") << "BarDiagram" << int(QelDiagramModel::Perimeter) << "Perimeter";
        QTest::newRow("stereo plot") << "StereoPlotDiagram" << int(QelDiagramModel::Stereoplot) << "Stereoplot";
    }

    void setDiagramSelectsSourcesAndType()
    {
        QFETCH(QString, kind);
        QFETCH(int, option);
        QFETCH(QString, type);
        // A diagram over A and C only, steps 1 to 4.
        auto *proxy = new qel::diagram::model::MultiDiagramProxy();
        // The smart pointer takes the proxy over, and the raw pointer is kept just to add the
        // models. Deleting it by hand would free it twice.
        Diagram::ModelPtr multi(proxy);
        for (ModelFixture *fixture : {m_A.get(), m_C.get()})
            proxy->addDiagramModel(Diagram::ModelPtr(new QelDiagramModel(fixture->groups, option)));
        std::unique_ptr<Diagram> given(DiagramHandler::createDiagram(DiagramHandler::getTypeByName(kind), 3, multi));
        // The end is exclusive, so this is steps 1 to 4, and the sliders are expected at 1 and 4.
        given->setRangeLimit(1, 5);

        {
            // The inner scope destroys the dialog before the diagram is used again, so a dialog
            // that freed it would be caught below.
            DiagramSettingsDialog dialog;
            dialog.setDiagram(given.get());
            QCOMPARE(dialog.dataTypeBox()->currentText(), type);
            QCOMPARE(checkedNames(dialog), QStringList({"A", "C"}));
            QCOMPARE(dialog.toSlider()->value(), 4);
            QCOMPARE(dialog.fromSlider()->value(), 1);
            // The given diagram itself takes the place of its kind's prototype; no copy is made.
            QCOMPARE(dialog.prototype(dialog.kindBox()->currentIndex()), given.get());

            // A decoration change rebuilds the prototypes: the given diagram only leaves them.
            dialog.decorationBox(DiagramHandler::BackgroundBit)->click();
            QVERIFY(!prototypes(dialog).contains(given.get()));
            // Although the rebuild put a new prototype in its place, getDiagram() still answers
            // with the diagram that was given.
            QCOMPARE(dialog.getDiagram(), given.get());
            dialog.reject();
        }
        // Still the caller's and whole: it paints and is freed here, once.
        given->calculatePaintBaseValues();
        QVERIFY(given->getSize().width() > 0);
    }

    void cancelAfterSetDiagramKeepsIt()
    {
        std::unique_ptr<Diagram> given(DiagramHandler::createDiagram(
            &typeid(qel::diagram::diagrams::LineDiagram), 15,
            Diagram::ModelPtr(new QelDiagramModel(m_B->groups, QelDiagramModel::Area))));
        {
            DiagramSettingsDialog dialog;
            dialog.setDiagram(given.get());
            QCOMPARE(checkedNames(dialog), QStringList("B"));
            // Unlike in the test before, no rebuild has taken the diagram out of the prototypes.
            // It is still among them when the dialog is destroyed and has to be left alone there.
            dialog.reject();
        }
        given->calculatePaintBaseValues();
        QVERIFY(given->getSize().width() > 0);
    }

    void colourCells()
    {
        DiagramSettingsDialog dialog;
        dialog.kindBox()->setCurrentIndex(kindIndex(dialog, "Linediagram"));
        QTableWidget *table = dialog.colorTable();
        QVERIFY(table);
        // One row for each ticked source, so row 1 is B.
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("B"));
        // The colour cell carries its model in the user role, so a double click knows which model
        // to recolour.
        const auto model = table->item(1, 1)->data(Qt::UserRole).value<Diagram::ModelPtr>();
        QVERIFY(model);
        auto *single = dynamic_cast<qel::diagram::model::SingleModelColor *>(model->getModelColor().get());
        QVERIFY(single);
        QCOMPARE(table->item(1, 1)->background().color(), single->getSingleColor());
        // A name cell carries no model: a double click there changes nothing.
        const auto before = model->getModelColor();
        dialog.itemDoubleClicked(table->item(1, 0));
        // The objects are compared, not their colours, so setting an equal colour anew would also
        // be noticed.
        QCOMPARE(model->getModelColor().get(), before.get());
    }

    // Steps added or removed while the dialog is open (by a pass, a deletion) move its
    // range: a "To" at the last step follows the new last step, one before it stays.
    void theRangeFollowsTheSteps()
    {
        DiagramSettingsDialog dialog;
        const int last = dialog.toSlider()->maximum();
        QCOMPARE(last, 5);
        // Adds an empty step to all three models so that their step counts stay equal, and
        // announces each one with its store and its element.
        auto addStep = [this] {
            for (ModelFixture *fixture : {m_A.get(), m_B.get(), m_C.get()}) {
                fixture->groups->addCollisionGroupsAndIncTimeT(new qel::collision::CollisionGroups::GroupList());
                qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISIONGROUPS_CHANGED,
                                                                  fixture->groups, fixture->element.get());
            }
        };
        addStep();
        QTRY_COMPARE(dialog.toSlider()->maximum(), last + 1);
        // "To" stood at the last step, 5, and moves on to 6 with the limit.
        QCOMPARE(dialog.toSlider()->value(), last + 1);
        QCOMPARE(dialog.fromSlider()->maximum(), last + 1);
        QCOMPARE(dialog.stepSlider()->maximum(), last + 1);
        // Now "To" stands before the end. The second new step raises the limit to 7 and must not
        // move it.
        dialog.toSlider()->setValue(2);
        addStep();
        QTRY_COMPARE(dialog.toSlider()->maximum(), last + 2);
        QCOMPARE(dialog.toSlider()->value(), 2);
        // Back to the fixtures' six steps.
        for (ModelFixture *fixture : {m_A.get(), m_B.get(), m_C.get()})
            fixture->refill();
        // Refilling alone is not announced, so the dialog is told here. The wait then lets it
        // return to 5 while it still exists.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::ALLTIMESTEPS_DELETED);
        QTRY_COMPARE(dialog.toSlider()->maximum(), last);
    }

    // A move's pass announces its new step only as the current step. A dialog kept hidden
    // for the viewer's "Setup" hears nothing: it looks again when it is shown.
    void aMovesStepAndAKeptDialogReachTodaysLastStep()
    {
        DiagramSettingsDialog dialog;
        const int last = dialog.toSlider()->maximum();
        // Unlike the lambda in the test before, this one fires no event, so the dialog learns just
        // what the test tells it.
        auto addStep = [this] {
            for (ModelFixture *fixture : {m_A.get(), m_B.get(), m_C.get()})
                fixture->groups->addCollisionGroupsAndIncTimeT(new qel::collision::CollisionGroups::GroupList());
        };
        dialog.show();
        addStep();
        // The event carries the address of this variable, which therefore has to live until the
        // wait below is over.
        quint64 step = quint64(last + 1);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step,
                                                          nullptr);
        QTRY_COMPARE(dialog.toSlider()->maximum(), last + 1);
        dialog.hide();
        // Added while the dialog is hidden and without an event, so the next show() is what has to
        // discover it.
        addStep();
        dialog.show();
        // A plain comparison with no event processing before it: the new limit must be in place as
        // soon as show() returns.
        QCOMPARE(dialog.toSlider()->maximum(), last + 2);
        // "To" was at the end before the dialog was hidden, so it follows to the new last step
        // here as well.
        QCOMPARE(dialog.toSlider()->value(), last + 2);
        dialog.hide();
        for (ModelFixture *fixture : {m_A.get(), m_B.get(), m_C.get()})
            fixture->refill();
        // The dialog is hidden again, yet this event must still bring its limit back to 5.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::ALLTIMESTEPS_DELETED);
        QTRY_COMPARE(dialog.toSlider()->maximum(), last);
    }
};

QTEST_MAIN(TestDiagramSettingsDialog)
#include "tst_diagramsettingsdialog.moc"
