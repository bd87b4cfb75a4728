/*
 * Checks the two ways between a parameter's value and the widget that edits it: the value or
 * default shown in the widget, and the entry converted back or refused. Panels are reached through
 * the default panel factory, through a whole parameter set, or through the delegate of an item
 * view. The parameters only point to their panel factories, so a factory on the stack is declared
 * before the parameter and panel that use it and outlives both. A refused entry must leave the
 * earlier value as it was.
 */
#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "kernel/main/panels/FileParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/panels/ParameterDelegate.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/main/panels/ParameterSetPanel.h"
#include "kernel/main/panels/QColorParameterPanelFactory.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/main/panels/SliderParameterPanelFactory.h"
#include "kernel/util/gui/QColorFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

using namespace qel::main;

namespace {
/// A factory whose list changes, like a list of scene element names.
class NamesFactory : public ParameterPanelFactory
{
public:
    // The panels get the address of this list, so a change shows when they next read it, and the
    // factory must outlive its panels.
    QStringList names{"b", "a"};
    ParameterPanel *createPanel(AbstractParameter *parameter) override
    {
        auto *panel = new ComboBoxParameterPanel(parameter, &names);
        // Registering is what lets a Notifier reach the panel, and it makes the panel appear in
        // getPanels().
        registerPanel(panel);
        return panel;
    }
};

// Reads the entries in the order in which the box shows them, so that comparisons also cover the
// order.
QStringList comboTexts(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}
} // namespace

class TestParameterPanels : public QObject
{
    Q_OBJECT
private slots:
    void defaultPanelTakesConvertibleEntries_data();
    void defaultPanelTakesConvertibleEntries();
    void boolGetsCheckBox();
    void comboBoxOfTexts();
    void comboBoxOverTextToNumberTable();
    void liveListPanelsFollowNotifier();
    void sliderFromRangeAndFromFunction();
    void colourPanelRoundTrip();
    void fileTextOfSelections();
    void setPanelConfirmsAllOrReportsFailure();
    void setPanelHintsWhatTheHelpAdds_data();
    void setPanelHintsWhatTheHelpAdds();
    void delegateWritesAcceptedEntriesOnly_data();
    void delegateWritesAcceptedEntriesOnly();
};

void TestParameterPanels::defaultPanelTakesConvertibleEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("value");
    QTest::newRow("number") << "12" << true << 12;
    QTest::newRow("negative") << "-3" << true << -3;
    // The 7 is the value the test sets before the entry is made: a refused "abc" must leave it,
    // not turn it into 0.
    QTest::newRow("text") << "abc" << false << 7;
    QTest::newRow("empty") << "" << false << 7;
}

void TestParameterPanels::defaultPanelTakesConvertibleEntries()
{
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    QFETCH(int, value);
    Parameter<int> parameter("count");
    // The default fills the field as long as the parameter has no value. The cast below gives it
    // the value 7, which updateWidget() then shows in place of the 5.
    parameter.setDefaultParameterForDefaultGUI("5");
    std::unique_ptr<ParameterPanel> panel(DefaultParameterPanelFactory::panelFor(&parameter));
    auto *edit = qobject_cast<QLineEdit *>(panel->getEditorWidget());
    QVERIFY(edit);
    QCOMPARE(edit->text(), QString("5"));
    QVERIFY(parameter.castString("7"));
    panel->updateWidget();
    QCOMPARE(edit->text(), QString("7"));
    edit->setText(entry);
    // Confirming and setting have to agree: an entry that one refuses may not be taken by the
    // other.
    QCOMPARE(panel->confirmParameter(), accepted);
    QCOMPARE(panel->setParameter(), accepted);
    // For "-3" this is the new value; for the empty text it is still 7.
    QCOMPARE(*parameter.getValue(), value);
}

void TestParameterPanels::boolGetsCheckBox()
{
    Parameter<bool> parameter("Hide Welcome-GUI");
    // The text "1" stands for true, so the box starts out checked.
    parameter.setDefaultParameterForDefaultGUI("1");
    std::unique_ptr<ParameterPanel> panel(DefaultParameterPanelFactory::panelFor(&parameter));
    auto *box = qobject_cast<QCheckBox *>(panel->getEditorWidget());
    QVERIFY(box);
    QVERIFY(box->isChecked());
    box->setChecked(false);
    QVERIFY(panel->setParameter());
    QCOMPARE(*parameter.getValue(), false);
}

void TestParameterPanels::comboBoxOfTexts()
{
    // The parameter's own factory takes precedence over the line edit that a text would get
    // otherwise.
    ComboBoxParameterPanelFactory factory(QStringList{"Brute force", "KD-Tree", "Octree"});
    Parameter<QString> parameter("handler", QString(), QString(), true, &factory);
    QVERIFY(parameter.castString("KD-Tree"));
    std::unique_ptr<ParameterPanel> panel(DefaultParameterPanelFactory::panelFor(&parameter));
    auto *box = qobject_cast<QComboBox *>(panel->getEditorWidget());
    QVERIFY(box);
    // The box starts at the parameter's current value, "KD-Tree", and not at its first entry.
    QCOMPARE(box->currentText(), QString("KD-Tree"));
    box->setCurrentIndex(2);
    QVERIFY(panel->setParameter());
    QCOMPARE(*parameter.getValue(), QString("Octree"));
    QCOMPARE(factory.getPanels().size(), 1);
}

void TestParameterPanels::comboBoxOverTextToNumberTable()
{
    // The keys are what the user reads and the numbers are what the parameter receives. With the
    // eight plain numbers added below, the table has ten entries.
    QMap<QString, int> table{{"0 = no compression", 0}, {"9 = high compression", 9}};
    for (int i = 1; i <= 8; ++i)
        table.insert(QString::number(i), i);
    ComboBoxParameterPanelFactory factory(table);
    Parameter<int> parameter("rate", "0-9", QString(), true, &factory);
    QVERIFY(parameter.castString("0"));
    std::unique_ptr<ParameterPanel> panel(DefaultParameterPanelFactory::panelFor(&parameter));
    auto *box = qobject_cast<QComboBox *>(panel->getEditorWidget());
    QCOMPARE(box->count(), 10);
    // The way from value to text: the number 0 is looked up in the table and shown by its key.
    QCOMPARE(box->currentText(), QString("0 = no compression"));
    // Found by its text, so the test does not depend on the place of the entry in the list.
    // Setting then has to write 9 and not the text.
    box->setCurrentIndex(box->findText("9 = high compression"));
    QVERIFY(panel->setParameter());
    QCOMPARE(*parameter.getValue(), 9);
    box->setCurrentIndex(box->findText("4"));
    QVERIFY(panel->setParameter());
    QCOMPARE(*parameter.getValue(), 4);

    // The same kind of table from the standard library. Its keys are sorted as text, and '-' comes
    // before '0', so the values come out as "0" and then "1".
    std::map<QString, int> other{{"-180° - +180°", 0}, {"0° - +360°", 1}};
    ComboBoxParameterPanelFactory fromStd(other);
    QCOMPARE(fromStd.getValues(), (QStringList{"0", "1"}));
}

void TestParameterPanels::liveListPanelsFollowNotifier()
{
    NamesFactory factory;
    Parameter<QString> parameter("element", QString(), QString(), true, &factory);
    std::unique_ptr<ParameterPanel> panel(DefaultParameterPanelFactory::panelFor(&parameter));
    auto *box = qobject_cast<QComboBox *>(panel->getEditorWidget());
    QCOMPARE(comboTexts(box), (QStringList{"b", "a"}));
    // Selects "a", which stands at index 1 in the old list and at index 0 in the new one.
    box->setCurrentIndex(1);

    factory.names = QStringList{"a", "c", "Z"};
    // Changing the list alone leaves the box as it was; it is refilled only on the notification.
    QCOMPARE(comboTexts(box), (QStringList{"b", "a"}));
    Notifier notifier(&factory);
    notifier.notify();
    QCOMPARE(comboTexts(box), (QStringList{"a", "c", "Z"}));
    // The selection is kept by its text, not by its index: index 1 would now be "c".
    QCOMPARE(box->currentText(), QString("a"));

    // Panels that are gone are forgotten.
    panel.reset();
    QVERIFY(factory.getPanels().isEmpty());
    // With no panel left there is nothing to update, and the deleted one must not be reached.
    notifier.notify();
}

void TestParameterPanels::sliderFromRangeAndFromFunction()
{
    // The arguments are the minimum, the maximum and the single step, in this order.
    SliderParameterPanelFactory ranged(1, 100, 5);
    Parameter<int> first("speed", QString(), QString(), true, &ranged);
    first.setDefaultParameterForDefaultGUI("40");
    std::unique_ptr<ParameterPanel> panel(DefaultParameterPanelFactory::panelFor(&first));
    auto *slider = qobject_cast<QSlider *>(panel->getEditorWidget());
    QVERIFY(slider);
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->singleStep(), 5);
    QCOMPARE(slider->value(), 40);
    // The step does not restrict values set directly: 55 is kept although steps of 5 from 1 would
    // reach 51 and 56.
    slider->setValue(55);
    QVERIFY(panel->setParameter());
    QCOMPARE(*first.getValue(), 55);

    // Here the caller builds the slider, so its range and starting value are the caller's as well.
    SliderParameterPanelFactory built([] {
        auto *s = new QSlider(Qt::Horizontal);
        s->setRange(1, 10);
        s->setValue(3);
        return s;
    });
    Parameter<int> second("level", QString(), QString(), true, &built);
    std::unique_ptr<ParameterPanel> other(DefaultParameterPanelFactory::panelFor(&second));
    auto *own = qobject_cast<QSlider *>(other->getEditorWidget());
    QCOMPARE(own->maximum(), 10);
    // The parameter has neither a value nor a default, so the slider keeps the 3 it was built
    // with.
    QCOMPARE(own->value(), 3);
    // Setting writes what the slider shows, even when nobody has moved it.
    QVERIFY(other->setParameter());
    QCOMPARE(*second.getValue(), 3);
}

void TestParameterPanels::colourPanelRoundTrip()
{
    QColorParameterPanelFactory factory;
    Parameter<QColor> parameter("Background Color", QString(), QString(), true, &factory);
    // A colour is written as a list of its red, green and blue parts, so this is pure red.
    QVERIFY(parameter.castString("[255,0,0]"));
    std::unique_ptr<ParameterPanel> panel(DefaultParameterPanelFactory::panelFor(&parameter));
    auto *frame = qobject_cast<qel::gui::QColorFrame *>(panel->getEditorWidget());
    QVERIFY(frame);
    QCOMPARE(frame->getColor(), QColor(255, 0, 0));
    // The variable serves as a marker: the frame hands its address back as the second argument of
    // the signal, and the test compares only the address.
    int data = 0;
    frame->setData(&data);
    QSignalSpy selected(frame, &qel::gui::QColorFrame::colorSelected);
    frame->selectColor(QColor(0, 0, 255));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).value<QColor>(), QColor(0, 0, 255));
    QCOMPARE(selected.at(0).at(1).value<void *>(), static_cast<void *>(&data));
    QVERIFY(panel->setParameter());
    QCOMPARE(*parameter.getValue(), QColor(0, 0, 255));
    // An invalid colour, which is also what a cancelled Qt colour dialog returns, must not be
    // reported as a choice, so the count stays at 1.
    frame->selectColor(QColor());
    QCOMPARE(selected.count(), 1);
}

void TestParameterPanels::fileTextOfSelections()
{
    // A single file is given as its plain path, without brackets, even when it contains a space.
    QCOMPARE(FileParameterPanel::textOfFiles(QStringList{"/a/b c.ply"}), QString("/a/b c.ply"));
    // Several files become one list. The comma in the second name must not be taken for the
    // separator between files.
    const QString list = FileParameterPanel::textOfFiles(QStringList{"/a/x.ply", "/a/y,z.ply"});
    QString name;
    QStringList arguments;
    QVERIFY(ScriptLine::parse("loadmodel(" + list + ")", &name, &arguments));
    // The parser has to see the whole list as one argument. Splitting at its commas would give
    // more.
    QCOMPARE(arguments.size(), 1);
    QVERIFY(arguments.first().startsWith('['));
}

void TestParameterPanels::setPanelConfirmsAllOrReportsFailure()
{
    // Comes before the set is asked for its panel, so that the parts which supply it are
    // installed.
    installMainWindowWidgets();
    ParameterSet set(0, "Translate");
    set.addParameter(new Parameter<double>("x"));
    set.addParameter(new Parameter<double>("y"));
    auto *panel = qobject_cast<ParameterSetPanel *>(set.getParameterSetPanel());
    QVERIFY(panel);
    QCOMPARE(panel->getPanels().size(), 2);
    qobject_cast<QLineEdit *>(panel->getPanels().at(0)->getEditorWidget())->setText("1.5");
    qobject_cast<QLineEdit *>(panel->getPanels().at(1)->getEditorWidget())->setText("oops");
    // One entry that cannot be converted is enough to refuse the whole set, although "1.5" in the
    // other field is valid.
    QVERIFY(!set.parametersConfirmed());
    qobject_cast<QLineEdit *>(panel->getPanels().at(1)->getEditorWidget())->setText("-2");
    QVERIFY(set.parametersConfirmed());
    // After the correction both values are in the parameters, each from the field in its own
    // place.
    QCOMPARE(*set.getParameter(0)->getNativeValue<double>(), 1.5);
    QCOMPARE(*set.getParameter(1)->getNativeValue<double>(), -2.0);
    // The test owns the panel and deletes it while the set and its parameters still exist.
    delete panel;
}

// Below an entry the help text shows where it says more than the parameter's name.
void TestParameterPanels::setPanelHintsWhatTheHelpAdds_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("hint");
    QTest::newRow("what 0 means") << "Width of the video (0=window-width)" << "Width of the video (0=window-width)";
    // The name is "width", so the comparison has to ignore both the case and the blanks around the
    // text.
    QTest::newRow("only the name") << " Width " << "";
    // This text stands for a missing description and is not shown to the user.
    QTest::newRow("placeholder") << "noDesc" << "";
    QTest::newRow("none") << "" << "";
}

void TestParameterPanels::setPanelHintsWhatTheHelpAdds()
{
    QFETCH(QString, description);
    QFETCH(QString, hint);
    installMainWindowWidgets();
    ParameterSet set(0, "Video");
    set.addParameter(new Parameter<int>("width", description));
    set.addParameter(new Parameter<int>("height", "Height of the video (0=window-height)"));
    // Declared after the set, so the panel is destroyed before the parameters it edits.
    std::unique_ptr<QWidget> panel(set.getParameterSetPanel());
    QVERIFY(panel);
    // A panel carries its parameter's name as its object name, and a hint label carries that name
    // followed by "Hint".
    QCOMPARE(panel->findChild<ParameterPanel *>("width"), qobject_cast<ParameterSetPanel *>(panel.get())->getPanels().at(0));
    auto *label = panel->findChild<QLabel *>("widthHint");
    // A label that is missing and one with an empty text both count as no hint.
    QCOMPARE(label ? label->text() : QString(), hint);
    // The second parameter has a hint in each row, so an empty result for the first cannot come
    // from hints being absent altogether.
    QVERIFY(panel->findChild<QLabel *>("heightHint"));
}

void TestParameterPanels::delegateWritesAcceptedEntriesOnly_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("cell");
    QTest::newRow("accepted") << "2.5" << "2.5";
    // The cell keeps the "1" from before the edit when the entry is no number.
    QTest::newRow("refused") << "two" << "1";
}

void TestParameterPanels::delegateWritesAcceptedEntriesOnly()
{
    QFETCH(QString, entry);
    QFETCH(QString, cell);
    Parameter<double> parameter("width");
    QVERIFY(parameter.castString("1"));
    // Only column 1 gets a parameter; column 0 stays without one for the check further down.
    QStandardItemModel model(1, 2);
    model.setData(model.index(0, 1), parameter.castBack());
    // The cast to the base class is needed because a QVariant remembers the exact pointer type it
    // was given. A pointer to Parameter<double> would not be found when AbstractParameter is asked
    // for.
    model.setData(model.index(0, 1), QVariant::fromValue(static_cast<AbstractParameter *>(&parameter)),
                  ParameterDelegate::AbstractParameterRole);
    ParameterDelegate delegate;
    // The pointer type has to be known to Qt under its full name, namespace included.
    QVERIFY(QMetaType::type("qel::main::AbstractParameter*") != QMetaType::UnknownType);
    QCOMPARE(ParameterDelegate::parameterOf(model.index(0, 1)), static_cast<AbstractParameter *>(&parameter));
    // A cell without a parameter yields null instead of a wrong pointer.
    QVERIFY(!ParameterDelegate::parameterOf(model.index(0, 0)));

    // The parent of the editor. It is declared last, so it and the editor are destroyed before the
    // model, the delegate and the parameter.
    QWidget host;
    QWidget *editor = delegate.createEditor(&host, QStyleOptionViewItem(), model.index(0, 1));
    auto *panel = qobject_cast<ParameterPanel *>(editor);
    QVERIFY(panel);
    // Creating the editor and filling it are separate steps, as an item view does them; the field
    // is read only after the second.
    delegate.setEditorData(editor, model.index(0, 1));
    auto *edit = qobject_cast<QLineEdit *>(panel->getEditorWidget());
    QCOMPARE(edit->text(), QString("1"));
    edit->setText(entry);
    // An accepted "2.5" goes both into the parameter and into the cell. A refused "two" changes
    // neither, so the two cannot drift apart.
    delegate.setModelData(editor, &model, model.index(0, 1));
    QCOMPARE(model.data(model.index(0, 1)).toString(), cell);
    QCOMPARE(parameter.castBack(), cell);
}

QTEST_MAIN(TestParameterPanels)
#include "tst_parameterpanels.moc"
