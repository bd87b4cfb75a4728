// The transform-speed panel and the element-choice parameter panels.

#include "tests/ostrel/SceneTestSupport.h"
#include "tests/ostrel/gui/panels/PanelTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/main/panels/ParameterPanel.h"
#include "ostrel/gui/panels/SceneElementParameterPanelFactory.h"
#include "ostrel/gui/panels/TransformWidget.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace scenetest;
using namespace paneltest;
using qel::gui::TransformWidget;
using qel::main::Parameter;
using qel::main::ParameterSet;
using qel::main::SceneElementParameterPanelFactory;
using qel::main::SceneElementParameterPanelNotifier;
using qel::scene::GlobalScene;

namespace {

// The two arrays run in parallel: index i names a parameter and the settings key of its start
// value. The tests use the same index for the slider, the form row and the parameter in the set,
// so the order must stay the same in all of them.
const char *const speedNames[4] = {"mouse wheel speed", "mouse left+right", "mouse right", "mouse middle button"};
const char *const speedKeys[4] = {"settings/wheelspeed", "settings/leftrightspeed", "settings/rightspeed",
                                  "settings/midspeed"};

ParameterSet speedSet()
{
    ParameterSet set(0, QStringLiteral("speeds"));
    // Added in array order, so getParameter(i) belongs to speedNames[i].
    for (const char *name : speedNames)
        set.addParameter(new Parameter<int>(QLatin1String(name)));
    return set;
}

// Gives the entries in the order shown. An editor that is not a combo box gives an empty list, as
// an empty box does.
QStringList comboTexts(qel::main::ParameterPanel *panel)
{
    auto *box = qobject_cast<QComboBox *>(panel->getEditorWidget());
    QStringList out;
    for (int i = 0; box && i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class TestParameterPanels : public QObject
{
    Q_OBJECT
    QTemporaryDir m_Dir;

private slots:
    // QtTest runs this once before the other test functions, so every QSettings they use is kept
    // in the temporary directory and the user's own settings are left alone. The directory is
    // deleted together with the test object.
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
    }

    // ---- transform speeds -------------------------------------------------------------

    void speedSlidersShowTheSettings()
    {
        QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
        // The tests share one settings object; values stored by an earlier test would otherwise
        // become start values here.
        settings->clear();
        settings->setValue(QLatin1String(speedKeys[0]), 250);
        // Only the keys at 0 and 2 are stored. Sliders 1 and 3 have no setting to read, and for
        // slider 1 the start value 100 is checked.
        settings->setValue(QLatin1String(speedKeys[2]), 42);
        ParameterSet set = speedSet();
        TransformWidget widget(&set);

        // findChildren lists direct children in the order they were added to the widget, which the
        // indexes below rely on.
        const QList<QSlider *> sliders = widget.findChildren<QSlider *>();
        QCOMPARE(sliders.size(), 4);
        // Outside 1..200 the slider clamps; the parameter keeps the stored value.
        QCOMPARE(sliders[0]->value(), 200);
        QCOMPARE(sliders[1]->value(), 100);
        QCOMPARE(sliders[2]->value(), 42);
        QCOMPARE(set.getParameter(0)->castBack(), QStringLiteral("250"));
        QCOMPARE(set.getParameter(1)->castBack(), QStringLiteral("100"));
        QCOMPARE(set.getParameter(2)->castBack(), QStringLiteral("42"));
        auto *form = qobject_cast<QFormLayout *>(widget.layout());
        QVERIFY(form);
        for (int row = 0; row < 4; ++row) {
            auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            QCOMPARE(label->text(), QLatin1String(speedNames[row]));
        }
    }

    void movingASliderChangesOnlyItsParameter()
    {
        QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
        settings->clear();
        ParameterSet set = speedSet();
        TransformWidget widget(&set);
        widget.findChildren<QSlider *>()[3]->setValue(7);
        QCOMPARE(set.getParameter(3)->castBack(), QStringLiteral("7"));
        // With the settings cleared, the other three must still hold their start value of 100.
        for (size_t i = 0; i < 3; ++i)
            QCOMPARE(set.getParameter(i)->castBack(), QStringLiteral("100"));
        // A move goes to the parameter only; the widget must not store it in the settings by
        // itself.
        QVERIFY(!settings->contains(QLatin1String(speedKeys[3])));
    }

    // ---- element choice -------------------------------------------------------------------

    void offersTheElementNamesSortedByCode_data()
    {
        // QtTest calls the function of the same name without _data once for each row, and QFETCH
        // reads the columns by these names.
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("names");
        // The test adds three elements, but five names are expected: a new scene already holds
        // "Coordinatesystem" and "MultipleElementsSelection". Sorting by character code puts
        // capitals first, so "Upper" (U is 85) comes before "jaw" (j is 106).
        QTest::newRow("every element") << QStringList()
                                       << QStringList{"Coordinatesystem", "MultipleElementsSelection", "Upper",
                                                      "jaw", "lower"};
        QTest::newRow("one type") << QStringList{"Model"} << QStringList{"Upper", "lower"};
        QTest::newRow("two types") << QStringList{"Model", "Tool"} << QStringList{"Upper", "jaw", "lower"};
        QTest::newRow("case matters") << QStringList{"model"} << QStringList();
    }
    void offersTheElementNamesSortedByCode()
    {
        QFETCH(QStringList, types);
        QFETCH(QStringList, names);
        // Starts each data row with a new scene, so elements added for the row before do not show
        // up in the list.
        GlobalScene::release();
        auto scene = GlobalScene::get();
        // Added in an order that differs from the sorted one, so a list in order of insertion
        // would fail.
        scene->addElement(new TestElement(QStringLiteral("lower"), QStringLiteral("Model")));
        scene->addElement(new TestElement(QStringLiteral("jaw"), QStringLiteral("Tool")));
        scene->addElement(new TestElement(QStringLiteral("Upper"), QStringLiteral("Model")));
        SceneElementParameterPanelFactory factory(types);
        Parameter<QString> parameter(QStringLiteral("element"));
        std::unique_ptr<qel::main::ParameterPanel> panel(factory.createPanel(&parameter));
        QCOMPARE(comboTexts(panel.get()), names);
        // The panel goes first, while the factory and the parameter it was made from still exist.
        panel.reset();
        scene.release();
        GlobalScene::release();
    }

    void aNotifierKeepsThePanelsCurrent()
    {
        GlobalScene::release();
        auto scene = GlobalScene::get();
        SceneElementParameterPanelFactory factory(QStringLiteral("Model"));
        Parameter<QString> parameter(QStringLiteral("element"));
        std::unique_ptr<qel::main::ParameterPanel> panel(factory.createPanel(&parameter));
        // The handle keeps the element at hand for the rename further down.
        Handle first(new TestElement(QStringLiteral("B"), QStringLiteral("Model")));
        scene->addElement(first);
        // Without a notifier the panel keeps its list.
        QCOMPARE(comboTexts(panel.get()), QStringList());

        // Declared after the factory it is given, so it is destroyed before it.
        SceneElementParameterPanelNotifier notifier(&factory);
        Handle second(new TestElement(QStringLiteral("A"), QStringLiteral("Model")));
        scene->addElement(second);
        // "B" was added before the notifier existed. It appears now because the refresh reads the
        // whole scene again instead of adding just the new name.
        QCOMPARE(comboTexts(panel.get()), QStringList({"A", "B"}));
        // A rename changes no membership in the scene, yet it has to refresh the lists as well.
        first->setName(QStringLiteral("C"));
        QCOMPARE(comboTexts(panel.get()), QStringList({"A", "C"}));
        // From a command thread the lists are refreshed on the application thread.
        runInPlainThread([&scene, &second] { scene->removeElement(second); });
        // The element has left the scene, but "A" stays listed because runInPlainThread serves no
        // events while it joins.
        QCOMPARE(comboTexts(panel.get()), QStringList({"A", "C"}));
        flushPosted();
        QCOMPARE(comboTexts(panel.get()), QStringList({"C"}));
        panel.reset();
        scene.release();
        GlobalScene::release();
    }
};

// Creates the application object before the tests run, which the widgets need and which makes the
// test thread the application thread.
QTEST_MAIN(TestParameterPanels)
#include "tst_parameterpanels.moc"
