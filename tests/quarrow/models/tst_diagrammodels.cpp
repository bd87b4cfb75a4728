// The data models of the diagrams: colour and text models, the model base with its
// cache, sums, maxima and scaling, the multi-model proxy, and the collision-group model
// over real collision results under the collision controller.
#include "quarrow/DiagramTestSupport.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "ostrel/scene/MeasureSystem.h"
#include "quarrow/models/ModelColor.h"
#include "quarrow/models/ModelInfoText.h"
#include "quarrow/models/MultiDiagramProxy.h"
#include "quarrow/models/QelDiagramModel.h"

#include <QSignalSpy>
#include <QThread>
#include <QXmlStreamWriter>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>

using namespace diagramtest;
using namespace qel::diagram::model;
using ModelHandle = qel::util::VyrPointer<DiagramModel>;

namespace {


// Collects what a model writes as one string. Ending the document closes elements still open and
// adds a line break, which is trimmed so that the texts compare exactly.
QString written(const std::function<void(QXmlStreamWriter *)> &write)
{
    QString text;
    QXmlStreamWriter writer(&text);
    write(&writer);
    writer.writeEndDocument();
    return text.trimmed();
}


} // namespace

class TestDiagramModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qel::collision::Handler::getInstance(); }
    void cleanupTestCase() { qel::collision::Handler::destroyInstance(); }
    // The options test switches to inches, so the shared measure system is put back to metric
    // before each test.
    void init() { qel::util::MeasureSystem::getInstance()->setMetric(true); }

    void groupColoursAndNamesFollowTheListOrSortedNames()
    {
        // The outer list holds the steps and the inner ones their groups. The names are out of
        // order on purpose, so that list order and sorted order differ.
        ModelFixture fixture(QStringLiteral("jaw"), {{{"b", Qt::blue}, {"a", Qt::red}, {"c", Qt::green}}});
        GroupColorModel colors(fixture.groups);
        QelGroupModelInfoText texts(fixture.groups);
        QCOMPARE(colors.getColor(0, 0).color(), QColor(Qt::blue));
        QCOMPARE(texts.getText(0, 2), QStringLiteral("c"));
        // Sorting runs downwards by name: b, a, c becomes c, b, a, so index 0 changes from blue to
        // green.
        colors.setSorted(true);
        texts.setSorted(true);
        QCOMPARE(colors.getColor(0, 0).color(), QColor(Qt::green));
        QCOMPARE(texts.getText(0, 1), QStringLiteral("b"));
        QCOMPARE(texts.getText(0, 2), QStringLiteral("a"));
        // The collision module's own list keeps its order.
        QCOMPARE(fixture.group(0, 0)->getName(), QStringLiteral("b"));

        // Three groups end at index 2, and the fixture has a single step. Indexes beyond that give
        // a black brush or an empty text instead of failing, and the colour model logs the
        // request.
        LogCapture log;
        QCOMPARE(colors.getColor(0, 3), QBrush(Qt::black, Qt::SolidPattern));
        QCOMPARE(texts.getText(0, 3), QString());
        QCOMPARE(texts.getText(7, 0), QString());
        QVERIFY(log.contains(QStringLiteral("Color requested for irregular timestep/substep"), 2000));
    }

    void colourModelsWriteTheirElement()
    {
        qel::util::VyrPointer<ModelColor> single(new SingleModelColor(QColor(255, 128, 0)));
        QCOMPARE(written([&](QXmlStreamWriter *w) { single->save(w); }),
                 QStringLiteral("<modelcolor><singlemodelcolor color=\"#ff8000\"/></modelcolor>"));
        // A group colour model may have no groups. It writes nothing inside the element, since its
        // colours come from the groups and not from the file.
        qel::util::VyrPointer<ModelColor> groups(new GroupColorModel(nullptr));
        QCOMPARE(written([&](QXmlStreamWriter *w) { groups->save(w); }), QStringLiteral("<modelcolor/>"));
        DequeModelColor deque;
        // Colours are appended to the given step, so the second call fills index 1; index 2 is
        // past the end and falls back to black.
        deque.addColor(0, Qt::red);
        deque.addColor(0, Qt::green);
        QCOMPARE(deque.getColor(0, 1).color(), QColor(Qt::green));
        QCOMPARE(deque.getColor(0, 2).color(), QColor(Qt::black));
    }

    void sumsMaximaAndTheCacheReadEachRawValueOnce()
    {
        // The handle owns the model; the plain pointer is kept to reach the counter of raw reads.
        auto *table = new TableModel({{1, 2, 3}, {}, {4, 0.5f}});
        ModelHandle model(table);
        QCOMPARE(model->getValueCountForStep(0), 3);
        QCOMPARE(model->getValueCountForStep(1), 0);
        QCOMPARE(model->getBaseSum(1), 0.0f);
        // The two maxima come from different steps: the sums are 6, 0 and 4.5, while the largest
        // single value, 4, stands in the last step.
        QCOMPARE(model->getMaxBaseSum(), 6.0f);
        QCOMPARE(model->getMaxBaseValue(), 4.0f);
        model->getSum(0);
        model->getSum(2);
        // The table holds 3 + 0 + 2 values. Five reads mean that the sums and maxima above, asked
        // for repeatedly, were answered from the cache after the first pass.
        QCOMPARE(table->reads, 5);
        LogCapture log;
        // Asking a plain model for a figure across several models is answered with 0 and a log
        // entry.
        QCOMPARE(model->getMultiMaxSum(), 0.0f);
        QVERIFY(log.contains(QStringLiteral("This is not a multi model - return 0")));
    }

    void scaling_data()
    {
        QTest::addColumn<std::vector<float>>("values");
        QTest::addColumn<bool>("use");
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("height");
        QTest::addColumn<float>("rate");
        QTest::addColumn<float>("normmax");
        QTest::addColumn<int>("storedMode");
        // Mode 0 scales by the largest value: 400 / 2 = 200.
        QTest::newRow("largest value") << std::vector<float>{2.0f, 0.5f} << true << 0 << 400.0f << 200.0f << 400.0f << 0;
        // Mode 1 scales by the largest step sum: 400 / (2 + 2) = 100.
        QTest::newRow("largest sum") << std::vector<float>{2.0f, 2.0f} << true << 1 << 400.0f << 100.0f << 400.0f << 1;
        // With scaling off, neither the mode 2 nor the height 123 is taken over: the mode stays 0,
        // the height 400 and the rate 1.
        QTest::newRow("off keeps the height") << std::vector<float>{2.0f} << false << 2 << 123.0f << 1.0f << 400.0f << 0;
        // A mode outside 0 to 2 is turned down as a whole, so even the height of 10 passed with it
        // is not stored.
        QTest::newRow("unknown mode changes nothing") << std::vector<float>{2.0f} << true << 3 << 10.0f << 1.0f << 400.0f << 0;
        // No values at all: rate 1, never a division by zero.
        QTest::newRow("only zeros") << std::vector<float>{0.0f, 0.0f} << true << 0 << 400.0f << 1.0f << 400.0f << 0;
        // A valid mode is stored even though there is nothing to scale yet.
        QTest::newRow("no values") << std::vector<float>{} << true << 2 << 400.0f << 1.0f << 400.0f << 2;
    }

    void scaling()
    {
        QFETCH(std::vector<float>, values);
        QFETCH(bool, use);
        QFETCH(int, mode);
        QFETCH(float, height);
        QFETCH(float, rate);
        QFETCH(float, normmax);
        QFETCH(int, storedMode);
        ModelHandle model(new TableModel({std::vector<double>(values.begin(), values.end())}));
        model->setUseScalling(use, mode, height);
        QCOMPARE(model->getScaleRate(), rate);
        QCOMPARE(model->getNormMax(), normmax);
        QCOMPARE(model->getSumStepScalling(), storedMode);
        // A division by an empty sum would show here as infinity or not a number.
        QVERIFY(std::isfinite(model->getMaxSum()));
        if (!values.empty())
            QCOMPARE(model->getValue(0, 0), double(values[0]) * double(rate));
    }

    void scaleFactor()
    {
        ModelHandle model(new TableModel({{2.0f}}));
        LogCapture log;
        // A factor this small is refused with a log entry, and scaling stays off.
        model->setScallingFactor(0.05f);
        QVERIFY(log.contains(QStringLiteral("factor for scalling to small")));
        QVERIFY(!model->isScalling());
        // Factor 1 is accepted but is the same as no scaling.
        model->setScallingFactor(1.0f);
        QVERIFY(!model->isScalling());
        QCOMPARE(model->getScaleRate(), 1.0f);
        model->setScallingFactor(2.0f);
        QVERIFY(model->isScalling());
        // The factor multiplies the default height, 400 * 2 = 800, and the largest value 2 then
        // gives the rate 800 / 2 = 400.
        QCOMPARE(model->getNormMax(), 800.0f);
        QCOMPARE(model->getScaleRate(), 400.0f);
    }

    void proxyIndexesAcrossItsModels()
    {
        // The proxy numbers the values of its models one after the other: 0 and 1 fall to the
        // first, 2 to 4 to the second. Index 3 is therefore index 1 of the second model, which
        // holds 4.
        ModelHandle first(new TableModel({{1, 2}}));
        ModelHandle second(new TableModel({{3, 4, 5}}));
        first->setModelColor(new SingleModelColor(Qt::red));
        second->setModelInfoText(new DequeModelInfoText());
        ModelHandle proxy(new MultiDiagramProxy());
        proxy->addDiagramModel(first);
        proxy->addDiagramModel(second);
        QCOMPARE(proxy->getValueCountForStep(0), 5);
        QCOMPARE(proxy->getBaseValue(0, 3), 4.0f);
        QCOMPARE(proxy->getColor(0, 1).color(), QColor(Qt::red));
        // The second model has no colour model: black.
        QCOMPARE(proxy->getColor(0, 3).color(), QColor(Qt::black));
        LogCapture log;
        // One past the last of five values: each request gets its neutral answer and the miss is
        // logged.
        QCOMPARE(proxy->getBaseValue(0, 5), 0.0f);
        QCOMPARE(proxy->getColor(0, 5), QBrush(Qt::black, Qt::SolidPattern));
        QCOMPARE(proxy->getText(0, 5), QString());
        QVERIFY(log.contains(QStringLiteral("value not found in multi model")));
        // The plain sum runs over both models, 1 + 2 + 3 + 4 + 5 = 15, while the multi maximum is
        // the largest sum within one model, 3 + 4 + 5 = 12.
        QCOMPARE(proxy->getBaseSum(0), 15.0f);
        QCOMPARE(proxy->getMultiMaxBaseSum(), 12.0f);
        QCOMPARE(proxy->getMultiMaxBaseValue(), 5.0f);
    }

    void proxyRefusesUnequalStepsAndSharesItsScale()
    {
        ModelHandle proxy(new MultiDiagramProxy());
        proxy->addDiagramModel(ModelHandle(new TableModel({{1, 1}, {2}})));
        {
            // The models of a proxy must have the same number of steps; one step against two is
            // refused, and the proxy keeps what it had.
            LogCapture log;
            proxy->addDiagramModel(ModelHandle(new TableModel({{1}})));
            QVERIFY(log.contains(QStringLiteral("could not add diagram model to model deque because of unequal steps")));
            QCOMPARE(proxy->getDiagramModels().size(), size_t(1));
        }
        proxy->addDiagramModel(ModelHandle(new TableModel({{1}, {3}})));
        // Mode 1: the largest step sum of one model (3); mode 2: of both together (5).
        proxy->setUseScalling(true, 1, 300);
        // The step sums are 2 and 2 in the first model, 1 and 3 in the second, so the rate is 300
        // / 3 = 100.
        QCOMPARE(proxy->getScaleRate(), 100.0f);
        proxy->setUseScalling(true, 2, 400);
        // Added across the models the steps come to 2 + 1 = 3 and 2 + 3 = 5, so the rate is 400 /
        // 5 = 80.
        QCOMPARE(proxy->getScaleRate(), 80.0f);
        QVERIFY(static_cast<MultiDiagramProxy *>(proxy.get())->checkIntegrity());
        // A model that joins later takes over the proxy's scale. Its zeros leave the largest sum
        // at 5, so the rate stays 80.
        ModelHandle third(new TableModel({{0}, {0}}));
        proxy->addDiagramModel(third);
        QCOMPARE(third->getScaleRate(), 80.0f);
        QCOMPARE(third->getNormMax(), 400.0f);
        // Changing one model behind the proxy's back breaks the shared scale, and the integrity
        // check has to notice it.
        third->setUseScalling(false, 0, 400);
        QVERIFY(!static_cast<MultiDiagramProxy *>(proxy.get())->checkIntegrity());

        ModelHandle single(new TableModel({{1}}));
        LogCapture log;
        single->addDiagramModel(ModelHandle(new TableModel({{1}})));
        QVERIFY(log.contains(QStringLiteral("Diagram is not marked as multi diagram - ignore add")));
    }

    void proxyAnnouncesNewStepsOnceAllModelsDid()
    {
        std::vector<ModelHandle> subs{ModelHandle(new TableModel({{1}})), ModelHandle(new TableModel({{1}})),
                                      ModelHandle(new TableModel({{1}}))};
        ModelHandle proxy(new MultiDiagramProxy());
        for (const ModelHandle &sub : subs)
            proxy->addDiagramModel(sub);
        QSignalSpy added(proxy.get(), &DiagramModel::dataAdded);
        QSignalSpy changed(proxy.get(), &DiagramModel::dataChanged);
        // The proxy holds back its own signal until the last of the three models has its new step;
        // a diagram redrawn earlier would find models of unequal length.
        emit subs[0]->dataAdded();
        emit subs[1]->dataAdded();
        QCOMPARE(added.count(), 0);
        emit subs[2]->dataAdded();
        QCOMPARE(added.count(), 1);
        // A change, unlike a new step, is passed on as soon as a single model reports it.
        emit subs[1]->dataChanged();
        QCOMPARE(changed.count(), 1);
    }

    void proxyWritesItsModels()
    {
        ModelFixture upper(QStringLiteral("upper jaw"), {{{"1", Qt::red, 2}}});
        ModelFixture lower(QStringLiteral("lower jaw"), {{{"1", Qt::blue, 1}}});
        ModelHandle proxy(new MultiDiagramProxy());
        upper.refill();
        ModelHandle a(new QelDiagramModel(upper.groups, 4));
        a->setModelColor(new GroupColorModel(upper.groups));
        ModelHandle b(new QelDiagramModel(lower.groups, 1));
        b->setModelColor(new SingleModelColor(QColor(1, 2, 3)));
        proxy->addDiagramModel(a);
        proxy->addDiagramModel(b);
        proxy->setUseScalling(true, 0, 400);
        // The rate comes from the largest value of both models: the upper jaw's perimeter of two
        // triangles, 2 * (2 + sqrt 2) = 6.8284, gives 400 / 6.8284 = 58.5786. Each model is
        // written as its name and option, not as its values, and the group colours leave an empty
        // element.
        QCOMPARE(written([&](QXmlStreamWriter *w) { proxy->save(w); }),
                 QStringLiteral("<model scalling=\"1\" sumstepscalling=\"0\" normmax=\"400\" scalerate=\"58.5786\">"
                                "<multidiagramproxy size=\"2\">"
                                "<qeldiagrammodel modelname=\"upper jaw\" option=\"4\"><modelcolor/></qeldiagrammodel>"
                                "<qeldiagrammodel modelname=\"lower jaw\" option=\"1\"><modelcolor>"
                                "<singlemodelcolor color=\"#010203\"/></modelcolor></qeldiagrammodel>"
                                "</multidiagramproxy></model>"));
        // The stub has no steps but counts as scaled from the start. saveModel writes the inner
        // element alone, without the model element that save puts around it.
        ModelHandle stub(new QelTemplateStub(1, true));
        QCOMPARE(stub->getStepCount(), 0);
        QVERIFY(stub->isScalling());
        QCOMPARE(written([&](QXmlStreamWriter *w) { stub->saveModel(w); }),
                 QStringLiteral("<qeltemplatestub option=\"1\" single=\"1\"/>"));
    }

    void options_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("metric");
        QTest::addColumn<double>("measuring");
        QTest::addColumn<double>("expected");
        // Sides 1 and 1 and the diagonal sqrt 2, about 3.414 in all.
        const double p = 2 + std::sqrt(2.0);
        // The group: three unit right triangles, area 1.5, perimeter 3 (2 + sqrt 2).
        QTest::newRow("area") << 1 << true << 1.0 << 1.5;
        // An area is divided by 25.4 twice, a length once.
        QTest::newRow("area, inch") << 1 << false << 1.0 << (1.5 / 25.4 / 25.4);
        // The measuring factor acts on lengths, so an area grows with its square: 1.5 * 2 * 2 = 6.
        QTest::newRow("area, measuring 2") << 1 << true << 2.0 << 6.0;
        QTest::newRow("area, measuring 1.1") << 1 << true << 1.1 << 1.1 * 1.5 * 1.1;
        // A count of triangles depends neither on the unit nor on the measuring factor.
        QTest::newRow("faces") << 2 << false << 2.0 << 3.0;
        QTest::newRow("perimeter") << 4 << true << 1.0 << (3 * p);
        QTest::newRow("perimeter, inch") << 4 << false << 1.0 << (3 * p / 25.4);
        QTest::newRow("perimeter, measuring 2") << 4 << true << 2.0 << (6 * p);
        // Perimeter and area are converted before dividing, so one factor of 25.4 remains: 2p *
        // 25.4, about 173.4.
        QTest::newRow("quotient, inch") << 8 << false << 1.0 << ((3 * p / 25.4) / (1.5 / 25.4 / 25.4));
        // These two options do not look at the triangles: the step has two groups, and that is the
        // value.
        QTest::newRow("hierarchy counts groups") << 16 << true << 1.0 << 2.0;
        QTest::newRow("stereo plot counts groups") << 32 << true << 1.0 << 2.0;
    }

    void options()
    {
        QFETCH(int, option);
        QFETCH(bool, metric);
        QFETCH(double, measuring);
        QFETCH(double, expected);
        ModelFixture fixture(QStringLiteral("jaw"), {{{"a", Qt::red, 3}, {"b", Qt::red, 1}}});
        // Unit and measuring are global and have to be set before the value is read, since the
        // conversion happens on the way out of the model.
        qel::util::MeasureSystem::getInstance()->setMetric(metric);
        qel::scene::GlobalScene::get()->setMeasuring(measuring);
        ModelHandle model(new QelDiagramModel(fixture.groups, option));
        const double value = model->getBaseValue(0, 0);
        // Put back before the checks, because a failing check leaves the function at once and the
        // scene is shared with the other tests.
        qel::scene::GlobalScene::get()->setMeasuring(1.0);
        // Values keep the groups' double precision: the report's table prints what the
        // collision export prints, digit for digit.
        QVERIFY2(std::abs(value - expected) <= 1e-12 * std::max(1.0, std::abs(expected)),
                 qPrintable(QStringLiteral("%1 != %2").arg(value, 0, 'g', 17).arg(expected, 0, 'g', 17)));
        QCOMPARE(model->getValueCountForStep(0), 2);
        QCOMPARE(model->getValueCountForStep(5), 0);
    }

    void collisionEventsAddStepsAndEmptyTheCache()
    {
        // One, two and one triangles of area 0.5 give the steps the areas 0.5, 1.0 and 0.5.
        ModelFixture fixture(QStringLiteral("jaw"), {{{"a", Qt::red, 1}}, {{"a", Qt::red, 2}}, {{"a", Qt::red, 1}}});
        // Kept beside the owning handle to reach setOption. The variable shares the namespace's
        // name, but before :: the compiler does not consider variables, so qel::main still
        // resolves.
        auto *qel = new QelDiagramModel(fixture.groups, 1);
        ModelHandle model(qel);
        QCOMPARE(model->getStepCount(), 3);
        QSignalSpy added(model.get(), &DiagramModel::dataAdded);
        QSignalSpy deleted(model.get(), &DiagramModel::dataDeleted);
        // The model already has steps 0 to 2, so announcing step 2 brings nothing new.
        quint64 step = 2;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step, nullptr);
        QCOMPARE(added.count(), 0);
        step = 3;
        // Step 3 is new, but with the model itself as the last argument the event is ignored; the
        // same event with null there is accepted.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step, qel);
        QCOMPARE(added.count(), 0);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step, nullptr);
        QCOMPARE(added.count(), 1);
        // The fixture still holds three steps, so the fourth comes from the announcement alone.
        QCOMPARE(model->getStepCount(), 4);

        // Step 1 (area 1.0) read, then deleted: step 1 is now the former step 2 (0.5),
        // which the model must not answer from what it read before.
        QCOMPARE(model->getBaseValue(1, 0), 1.0f);
        QCOMPARE(model->getBaseSum(1), 1.0f);
        QCOMPARE(model->getMaxBaseSum(), 1.0f);
        // The step has to be gone before the event is fired, because the model then takes its
        // count from the groups again: two steps, without the fourth that was merely announced.
        fixture.groups->deleteTimestep(1);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::TIMESTEP_DELETED, nullptr, nullptr);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(model->getStepCount(), 2);
        QCOMPARE(model->getBaseValue(1, 0), 0.5f);
        QCOMPARE(model->getBaseSum(1), 0.5f);
        // The largest sum must be worked out anew as well, since the step that held 1.0 is gone.
        QCOMPARE(model->getMaxBaseSum(), 0.5f);

        // A new option empties the cache and resets the rate.
        model->setUseScalling(true, 0, 400);
        // Option 2 counts triangles, so the value becomes 1. The rate had been 400 / 0.5 = 800 and
        // goes back to 1, as it was based on areas.
        qel->setOption(2);
        QCOMPARE(model->getBaseValue(0, 0), 1.0f);
        QCOMPARE(model->getScaleRate(), 1.0f);
    }

    // A run that starts without contact: the model learns of each later step at the end of
    // its pass, though no collision window announced it, and the scale fits what came.
    void stepsOfAPassReachTheModelAndItsScale()
    {
        ModelFixture fixture(QStringLiteral("jaw"), {{}, {{"a", Qt::red, 2}}});
        // Leaves the empty first step alone, as at the start of a run without contact.
        fixture.groups->deleteTimestep(1);
        ModelHandle model(new QelDiagramModel(fixture.groups, QelDiagramModel::Area));
        QCOMPARE(model->getStepCount(), 1);
        model->setUseScalling(true, 0, 400);
        // Nothing can be scaled yet, so the rate is 1 instead of the result of a division by zero.
        QCOMPARE(model->getScaleRate(), 1.0f);

        QSignalSpy added(model.get(), &DiagramModel::dataAdded);
        fixture.refill(); // the pass's step
        // The flag tells the start of a pass (true) from its end (false). The pair must give a
        // single dataAdded.
        for (bool starting : {true, false})
            qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::DETECT_COLLISION, &starting, nullptr);
        QCOMPARE(added.count(), 1);
        QCOMPARE(model->getStepCount(), 2);
        // The rate of 1 dates from the time without values. Applying the same mode and height
        // again finds the area 1.0, so the rate and the value both become 400.
        model->reapplyScalling();
        QCOMPARE(model->getValue(1, 0), 400.0);
    }

    void renamingAndRemovalReachTheDiagrams()
    {
        ModelFixture fixture(QStringLiteral("jaw"), {{{"a", Qt::red, 1}}});
        ModelHandle model(new QelDiagramModel(fixture.groups, 1));
        QSignalSpy changed(model.get(), &DiagramModel::dataChanged);
        QSignalSpy removed(model.get(), &DiagramModel::dataSourceRemoved);
        fixture.element->setName(QStringLiteral("renamed"));
        QCOMPARE(changed.count(), 1);

        // Removal announced from a worker thread arrives on the application thread.
        QThread *seenOn = nullptr;
        // A direct connection runs on the thread that emits, which is what the lambda records. An
        // automatic one would be queued to this thread and hide a signal sent from the worker.
        connect(model.get(), &DiagramModel::dataSourceRemoved, this, [&seenOn]() { seenOn = QThread::currentThread(); },
                Qt::DirectConnection);
        QThread *worker = QThread::create([&fixture]() {
            qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISIONGROUPS_REMOVED, nullptr,
                                                             fixture.groups);
        });
        worker->start();
        // Polling keeps this thread's events running. A plain wait would block the thread on which
        // the removal signal has to arrive.
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 30000);
        delete worker;
        QCOMPARE(removed.count(), 1);
        QCOMPARE(seenOn, qApp->thread());
    }

    // A report made on a command thread lets its diagrams' models go there while a
    // trajectory's start deletes the steps on another: the model's members must outlive
    // every call of its listeners already running (under ThreadSanitizer a member read by
    // the listener after the delete is a race; elsewhere a read of freed memory).
    void deletedOnACommandThreadWhileAStepDeletionReachesIt()
    {
        ModelFixture fixture(QStringLiteral("jaw"), {{{"a", Qt::red, 1}}, {{"a", Qt::red, 2}}});
        std::atomic<bool> stop{false};
        // Fires the event without pause so that some calls overlap a model's destruction. The
        // fixture's own steps are not deleted, so each new model still finds two.
        std::thread steps([&stop] {
            while (!stop.load())
                qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::ALLTIMESTEPS_DELETED,
                                                                 nullptr, nullptr);
        });
        std::atomic<int> counted{0};
        for (int round = 0; round < 300; ++round) {
            std::thread command([&fixture, &counted] {
                // The only handle goes at the end of this lambda, so the model is destroyed on the
                // command thread while the events keep coming.
                ModelHandle model(new QelDiagramModel(fixture.groups, 1));
                counted += model->getStepCount();
            });
            command.join();
        }
        stop = true;
        steps.join();
        // 300 rounds with two steps each.
        QCOMPARE(counted.load(), 600);
    }

    // A diagram let go on the application thread (a report closed) while a trajectory's
    // command thread is inside one of the model's listeners: the model must stay until
    // that call has ended. The removal listener hands its signal to the application thread
    // and waits for it, so the application thread cannot wait for the call instead.
    void releasedOnTheApplicationThreadWhileAListenerRunsElsewhere_data()
    {
        QTest::addColumn<bool>("removal");
        QTest::newRow("steps changed, a slot still running") << false;
        QTest::newRow("results removed, waiting for the application thread") << true;
    }

    void releasedOnTheApplicationThreadWhileAListenerRunsElsewhere()
    {
        QFETCH(bool, removal);
        namespace ce = qel::events::collision;
        ModelFixture fixture(QStringLiteral("jaw"), {{{"a", Qt::red, 1}}});
        ModelHandle model(new QelDiagramModel(fixture.groups, QelDiagramModel::Area));
        // The event manager is asked by bare address, so the pointer is cast to the concrete class
        // first; a base class may lie at another address.
        const void *owner = static_cast<const void *>(dynamic_cast<QelDiagramModel *>(model.get()));

        std::atomic<bool> inSlot{false}, leaveSlot{false}, destroyed{false}, destroyedDuringCall{false};
        std::atomic<int> removals{0};
        std::atomic<bool> callEnded{false};
        // Runs on the thread that destroys the model and records whether the fired event was still
        // under way at that moment.
        QObject::connect(model.get(), &QObject::destroyed, [&] {
            destroyed = true;
            if (!callEnded.load())
                destroyedDuringCall = true;
        });
        if (removal) {
            // Without a context object the lambda runs on whichever thread emits the signal, hence
            // the atomic counter.
            QObject::connect(model.get(), &DiagramModel::dataSourceRemoved, [&] { ++removals; });
        } else {
            // Runs on the firing thread: the listener is inside the model until it returns.
            QObject::connect(model.get(), &DiagramModel::dataChanged, [&] {
                inSlot = true;
                // Gives up after about ten seconds, so a failure elsewhere ends the test instead
                // of hanging it.
                for (int i = 0; i < 10000 && !leaveSlot.load(); ++i)
                    QThread::msleep(1);
            });
        }

        const qel::events::EventId id = removal ? ce::COLLISIONGROUPS_REMOVED : ce::COLLISIONGROUPS_DATA_CHANGED;
        qel::collision::CollisionGroups *groups = fixture.groups;
        std::thread command([&callEnded, id, groups] {
            qel::main::EventManager::getInstance()->fireEvent(id, nullptr, groups);
            // Set after fireEvent has returned, which means that the listeners it called are done.
            callEnded = true;
        });
        // Waited for without handling events: the removal's call to the application
        // thread must still be pending when the model is let go.
        qel::main::EventManager *events = qel::main::EventManager::getInstance();
        bool inCall = false;
        for (int i = 0; i < 10000 && !inCall; ++i) {
            // In the removal row no slot can tell that the call has begun, because the signal
            // waits for this thread; the event manager is asked instead. In the other row the slot
            // reports it.
            inCall = removal ? events->isCalledElsewhere(owner) : inSlot.load();
            if (!inCall)
                QThread::msleep(1);
        }

        // Gives up the test's reference while the listener is still inside the model, which must
        // not destroy it yet.
        model.release();
        // Comes before the slot is let go, so that a deletion queued too early would happen during
        // the call and be recorded.
        QCoreApplication::processEvents();
        leaveSlot = true;
        // Polling also handles the events that the removal call waits for; joining the thread
        // first would leave both waiting for each other.
        QTRY_VERIFY_WITH_TIMEOUT(callEnded.load(), 10000);
        command.join();
        QTRY_VERIFY_WITH_TIMEOUT(destroyed.load(), 10000);
        // Shows that the model really was let go during a call; without that the next check would
        // pass for no reason.
        QVERIFY(inCall);
        QVERIFY(!destroyedDuringCall.load());
        // The removal signal still has to arrive, exactly once, although the handle was already
        // gone.
        QCOMPARE(removals.load(), removal ? 1 : 0);
    }
};

QTEST_MAIN(TestDiagramModels)
#include "tst_diagrammodels.moc"
