/*
 * Loads sample meshes with LoadModel into a scene made anew for each test and checks placement,
 * names, failure texts and the file dialog. The command gets its scene from a source function set
 * once before the tests, and the file loaders come from plugins that have to be refreshed before a
 * mesh can be read. run() turns rejected arguments or a thrown exception into false, models()
 * lists what arrived in the scene, and a log sink keeps the current test's warnings.
 */
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/io/Importer.h"
#include "ostrel/commands/LoadModel.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using qel::commands::scene::LoadModel;
using qel::scene::Scene;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

namespace {

QString sample(const char *name)
{
    return qEnvironmentVariable("QEL_SOURCE_DIR") + "/samples/" + name;
}

} // namespace

class TestLoadModel : public QObject
{
    Q_OBJECT

    qel::util::VyrPointer<Scene> m_Scene;
    // One directory serves all tests of the run, and QFile::copy() does not overwrite, so each
    // copied file needs a name of its own.
    QTemporaryDir m_Dir;
    // Not owned: the sink is moved into the logger, so this pointer is meant for use between
    // init() and cleanup().
    qel::log::CapturingLogSink *m_Log = nullptr;
    int m_SinkId = -1;

    /// Runs the command with script arguments, as a script line would.
    bool run(const std::vector<QString> &arguments, QString *failure = nullptr)
    {
        // Rejected arguments return false and leave failure untouched, while a run that throws
        // fills it with the message. A test can tell the two apart that way.
        LoadModel command;
        if (!command.setParameters(arguments))
            return false;
        try {
            command.execute();
        } catch (const qel::Exception &e) {
            if (failure)
                *failure = e.getMessage();
            return false;
        }
        return true;
    }

    // Keeps the scene's order, which the tests read as the load order. The cast relies on the
    // filter by type name.
    QList<SceneVCGModel *> models() const
    {
        QList<SceneVCGModel *> out;
        for (const auto &element : m_Scene->getSceneElementsOfType(SceneVCGModel::TypeName))
            out << static_cast<SceneVCGModel *>(element.get());
        return out;
    }

    static double height(SceneElement *element) { return element->getBoundingBox(true).getSize()[2]; }
    static double translationZ(SceneElement *element) { return (*element->getTransformMatrix())[14]; }

private slots:
    void initTestCase()
    {
        auto *importer = qel::io::scene::Importer::getInstance();
        importer->setInformationSource([] { return nullptr; });
        importer->setPluginDirectory(qEnvironmentVariable("QEL_BIN_DIR") + "/plugins/io");
        importer->refreshPlugins();
        // The samples are PLY files. If their loader is missing, failing here makes QtTest skip
        // the remaining tests.
        QVERIFY(importer->getLoadableFiles()->count("PLY"));
        // The lambda reads m_Scene at each call, so the command gets the scene that init() has
        // just made. It captures this, which is why cleanupTestCase() unsets it.
        LoadModel::setSceneSource([this] { return m_Scene; });
        LoadModel::setSceneWindowCounter([] { return 1; });
    }

    void cleanupTestCase()
    {
        LoadModel::setSceneSource(nullptr);
        LoadModel::setSceneWindowCounter(nullptr);
        delete qel::io::scene::Importer::getInstance();
    }

    void init()
    {
        m_Scene = qel::util::VyrPointer<Scene>(new Scene());
        auto sink = std::make_unique<qel::log::CapturingLogSink>();
        m_Log = sink.get();
        m_SinkId = qel::log::Logger::getInstance()->addSink(std::move(sink));
    }

    void cleanup()
    {
        qel::log::Logger::getInstance()->removeSink(m_SinkId);
        m_Scene = nullptr;
    }

    void secondModelIsStackedAboveTheFirst()
    {
        // With three arguments the second is the in-place flag, and "x" does not become the name:
        // the model is called lower-jaw after its file.
        QVERIFY(run({sample("lower-jaw.ply"), "0", "x"}));
        QVERIFY(run({sample("upper-jaw.ply"), "0", "x"}));
        const QList<SceneVCGModel *> loaded = models();
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded[0]->getName(), QString("lower-jaw"));
        QCOMPARE(loaded[1]->getName(), QString("upper-jaw"));
        QCOMPARE(translationZ(loaded[0]), 0.0);
        // Both are centred at the origin, so the second goes up by half of both heights + 5.
        QCOMPARE(translationZ(loaded[1]), (height(loaded[0]) + height(loaded[1])) * 0.5 + 5.0);
        QVERIFY(!loaded[1]->getMeshModel()->m_Loading);
    }

    void thirdModelClimbsOverBoth()
    {
        // Loading the same file again adds another model. With a height of 20 the second sits at
        // 10 + 5 + 10 = 25; its top is at 35, so the third sits at 35 + 5 + 10 = 50.
        for (int i = 0; i < 3; ++i)
            QVERIFY(run({sample("lower-jaw.ply"), "0", "x"}));
        const QList<SceneVCGModel *> loaded = models();
        QCOMPARE(loaded.size(), 3);
        const double h = height(loaded[0]);
        QCOMPARE(translationZ(loaded[1]), h + 5.0);
        QCOMPARE(translationZ(loaded[2]), 2 * (h + 5.0));
    }

    void inPlaceReturnsToTheFilePosition()
    {
        QVERIFY(run({sample("upper-jaw.ply"), "1", "x"}));
        SceneVCGModel *model = models().value(0);
        QVERIFY(model);
        // The preset centre is in file units and has to be multiplied by the scene's scaling
        // factor to give the translation.
        const double factor = m_Scene->getGlobalScalingFactor();
        const SceneElement::Vector3 centre = model->getPreSetCenter();
        QVERIFY(centre[2] > 10.0); // the upper arch lies above the lower one in the file
        const SceneElement::Matrix &m = *model->getTransformMatrix();
        QCOMPARE(m[12], centre[0] * factor);
        QCOMPARE(m[13], centre[1] * factor);
        QCOMPARE(m[14], centre[2] * factor);
    }

    void namingAndDottedNames()
    {
        const QString dotted = m_Dir.filePath("jaw.scan.ply");
        QVERIFY(QFile::copy(sample("lower-jaw.ply"), dotted));
        // With two arguments the second is the name. The dotted file below is named up to its
        // first dot, so jaw.scan.ply becomes jaw.
        QVERIFY(run({sample("upper-jaw.ply"), "Oberkiefer"}));
        QVERIFY(run({dotted, "0", "x"}));
        const QList<SceneVCGModel *> loaded = models();
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded[0]->getName(), QString("Oberkiefer"));
        QCOMPARE(loaded[1]->getName(), QString("jaw"));
    }

    void unreadableFilesFailTheRun_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no loader") << "model.obj" << "There is no loader for the file";
        QTest::newRow("missing file") << "missing.ply" << "Could not load mesh from file";
        QTest::newRow("broken file") << "broken.ply" << "Could not load mesh from file";
    }

    void unreadableFilesFailTheRun()
    {
        QFETCH(QString, file);
        QFETCH(QString, logged);
        const QString path = m_Dir.filePath(file);
        if (file == "broken.ply") {
            QFile broken(path);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nend_header\n1\n");
        } else if (file == "model.obj") {
            // The content is valid PLY under a foreign ending. The loader is chosen by the ending,
            // so this row fails for want of a loader.
            QVERIFY(QFile::copy(sample("lower-jaw.ply"), path));
        }
        QString failure;
        QVERIFY(!run({path, "0", "x"}, &failure));
        // One file: its own reason, not a count.
        QVERIFY2(failure.startsWith("Could not load mesh from file '" + path + "'"), qPrintable(failure));
        QVERIFY(m_Log->contains(logged, qel::log::Warning));
        QVERIFY(models().isEmpty());
    }

    void listGoesOnAfterAFileWithoutLoader()
    {
        const QString path = m_Dir.filePath("model.stl");
        QVERIFY(QFile::copy(sample("lower-jaw.ply"), path));
        // The good files of the list are still loaded; the run as a whole has failed.
        QString failure;
        // The bad file stands in the middle, so the arrival of the last one shows that the list
        // went on. The message gives the count first and then the failed file's own reason.
        QVERIFY(!run({QString("[%1,%2,%3]").arg(sample("lower-jaw.ply"), path, sample("upper-jaw.ply"))}, &failure));
        QVERIFY2(failure.startsWith("Could not load 1 of 3 files: Could not load mesh from file '" + path + "'"),
                 qPrintable(failure));
        QCOMPARE(models().size(), 2);
        QCOMPARE(models()[1]->getName(), QString("upper-jaw"));
    }

    void abortedRunLoadsNothing()
    {
        LoadModel command;
        QVERIFY(command.setParameters({sample("lower-jaw.ply"), "0", "x"}));
        command.abort();
        // An aborted command logs a warning and returns without throwing. It is called directly
        // because abort() has to come between the parameters and execute().
        command.execute();
        QVERIFY(models().isEmpty());
        QVERIFY(m_Log->contains("Could not load mesh from file", qel::log::Warning));
    }

    void withoutSceneNothingIsLoaded()
    {
        LoadModel::setSceneSource(nullptr);
        QString failure;
        const bool ok = run({sample("lower-jaw.ply"), "0", "x"}, &failure);
        // Put back before the checks, because a failed check leaves the function and later tests
        // would then have no scene.
        LoadModel::setSceneSource([this] { return m_Scene; });
        QVERIFY(!ok);
        QCOMPARE(failure, QString("There is no scene to load the models into"));
        QVERIFY(models().isEmpty());
    }

    void fileFilters()
    {
        QCOMPARE(LoadModel::nameFilters(),
                 (QStringList{"All known types (*.ply)", "Stanford Triangle Format (*.ply)"}));
    }

    void dialogOffersTheLoadersAndTheInPlaceBox()
    {
        qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
        // Comes before setValue(), so that the model directory is written to a settings file in
        // the temporary directory.
        overseer->setSettingsFile(m_Dir.filePath("settings.ini"));
        overseer->getQSettings()->setValue("settings/modeldirectory", m_Dir.path());
        std::unique_ptr<QFileDialog> dialog(LoadModel::createDialog());
        QCOMPARE(dialog->nameFilters(), LoadModel::nameFilters());
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(m_Dir.path()).canonicalPath());
        // The check box is handed over as a dynamic property; the cast gives null if it is missing
        // or of another type.
        auto *box = qobject_cast<QCheckBox *>(dialog->property("in-place-widget").value<QObject *>());
        QVERIFY(box);
        QCOMPARE(box->text(), QString("Load in-place"));
        QCOMPARE(box->toolTip(), QString("If checked the model won't be repositioned."));
        QVERIFY(!box->isChecked());
    }

    void structureLockDisablesTheCommand()
    {
        LoadModel command;
        bool locked = true;
        // The event data is the address of locked, which therefore has to outlive the call. The
        // command reacts without being executed.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_STRUCTURE_LOCKED, &locked, this);
        QVERIFY(command.isDisabled());
        locked = false;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_STRUCTURE_UNLOCKED, &locked, this);
        QVERIFY(!command.isDisabled());
    }
};

QTEST_MAIN(TestLoadModel)
#include "tst_loadmodel.moc"
