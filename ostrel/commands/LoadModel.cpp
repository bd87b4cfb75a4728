#include "ostrel/commands/LoadModel.h"
#include "ostrel/commands/Refusal.h"

#include "ostrel/commands/FileListCastClass.h"

#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Questions.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/panels/FileParameterPanelFactory.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/StructureHolders.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneLocker.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "kernel/math/BoxOverlap.h"
#include "kernel/util/io/OneLineText.h"
#include "ostrel/io/Importer.h"
#include "ostrel/io/Loader.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QSettings>
#include <QThread>

#include <cmath>
#include <memory>
#include <mutex>

namespace qel {
namespace commands {
namespace scene {

namespace {

const char *const Category = "LoadModel";
std::mutex g_HookMutex;
std::mutex g_WindowMutex;
/// A load is opening the scene window (guarded by g_WindowMutex).
bool g_WindowOpening = false;
LoadModel::SceneSource g_SceneSource;
LoadModel::WindowCounter g_WindowCounter;
LoadModel::WindowOpener g_WindowOpener;

using qel::scene::SceneElement;
using Box = SceneElement::Box;
using Matrix = SceneElement::Matrix;

/// Centre components that are numerically zero become exactly zero.
void flushCenter(Box &box)
{
    auto center = box.getCenter();
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(center[i]) < qel::math::NumericTraits<double>::Epsilon)
            center[i] = 0.0;
    }
    box.setCenter(center);
}

void moveUp(Box &box, double step)
{
    auto center = box.getCenter();
    center[2] += step;
    box.setCenter(center);
    for (int i = 0; i < Box::CornerCount; ++i) {
        auto corner = box.getCorner(i);
        corner[2] += step;
        box.setCorner(i, corner);
    }
    flushCenter(box);
}

/// Translation part times the ratio, w set back to one.
Matrix rescaled(Matrix m, double ratio)
{
    m[12] *= ratio;
    m[13] *= ratio;
    m[14] *= ratio;
    m[15] = 1.0;
    return m;
}

QString settingsKey() { return QStringLiteral("settings/modeldirectory"); }

// Parameter names: given when the sets are built and read back by execute.
QString fileParameterName() { return LoadModel::tr("Filename"); }
QString namingParameterName() { return LoadModel::tr("Naming"); }
QString inPlaceParameterName() { return LoadModel::tr("In-Place"); }

} // namespace

const char *const LoadModel::CommandName = "loadmodel";
bool LoadModel::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&LoadModel::create);

void LoadModel::setSceneSource(SceneSource source)
{
    std::lock_guard<std::mutex> lock(g_HookMutex);
    g_SceneSource = std::move(source);
}

void LoadModel::setSceneWindowCounter(WindowCounter counter)
{
    std::lock_guard<std::mutex> lock(g_HookMutex);
    g_WindowCounter = std::move(counter);
}

void LoadModel::setSceneWindowOpener(WindowOpener opener)
{
    std::lock_guard<std::mutex> lock(g_HookMutex);
    g_WindowOpener = std::move(opener);
}

void LoadModel::openSceneWindowIfNone()
{
    WindowCounter windowCounter;
    WindowOpener windowOpener;
    {
        std::lock_guard<std::mutex> lock(g_HookMutex);
        windowCounter = g_WindowCounter;
        windowOpener = g_WindowOpener;
    }
    // One caller at a time opens it: several files, or several loads at once, open one
    // window, not one each. The opener waits for the application thread, so no lock is
    // held across it; a caller that finds the window being opened goes on (the window
    // shows its models too). A program without a viewer (headless tools, tests) installs
    // no opener.
    if (!windowOpener)
        return;
    {
        std::lock_guard<std::mutex> lock(g_WindowMutex);
        if (g_WindowOpening || (windowCounter && windowCounter() != 0))
            return;
        g_WindowOpening = true;
    }
    windowOpener();
    std::lock_guard<std::mutex> lock(g_WindowMutex);
    g_WindowOpening = false;
}

qel::main::Command *LoadModel::create()
{
    return new LoadModel();
}

LoadModel::LoadModel()
    : QObject(nullptr),
      qel::main::Command(new qel::main::CommandDescriptor(tr("Loads a Model"), QString::fromLatin1(CommandName)))
{
    m_CommandExecution = InOwnThread;
    m_Abortable = true;
    mp_FilePanelFactory = new qel::main::FileParameterPanelFactory([] { return createDialog(); });
    mp_FileListCastClass = new FileListCastClass();

    using qel::main::Parameter;
    const QString fileHelp = tr("File to load");
    qel::main::ParameterSet single(0);
    single.addParameter(new Parameter<QString>(fileParameterName(), fileHelp, QString(), true, mp_FilePanelFactory));
    single.addParameter(new Parameter<QString>(namingParameterName(), tr("A name to represent the loaded file"), QString(), true));
    addParameterSet(single);

    qel::main::ParameterSet list(1);
    auto *files = new Parameter<std::vector<QString>>(fileParameterName(), fileHelp, QString(), true);
    files->setCastClass(mp_FileListCastClass);
    list.addParameter(files);
    addParameterSet(list);

    qel::main::ParameterSet placed(2);
    placed.addParameter(new Parameter<QString>(fileParameterName(), fileHelp, QString(), true));
    placed.addParameter(new Parameter<bool>(inPlaceParameterName(), tr("If selected the model won't be repositioned."), QString(), true));
    placed.addParameter(new Parameter<QString>(tr("dummy"), QStringLiteral("noDesc"), QString(), true));
    addParameterSet(placed);

    // Menu entries belong to the application thread; a command made elsewhere has none.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        const QString text = tr("Load model");
        const QIcon icon(QStringLiteral(":/image/fileopen.png"));
        auto *menu = new qel::main::CommandGUIDescriptor(1, tr("File"), 0, QString::fromLatin1(CommandName), text, icon);
        menu->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
        auto *second = new qel::main::CommandGUIDescriptor(16, QString(), 20, QString::fromLatin1(CommandName), text, icon);
        for (qel::main::CommandGUIDescriptor *descriptor : {menu, second}) {
            descriptor->setGUIOpenFunction([this, descriptor] { showGUIWindow(descriptor->getQAction(), descriptor); });
            addCommandGUIDescriptor(descriptor);
        }
    }

    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_LOCKED, this, &LoadModel::structureLockChanged);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_UNLOCKED, this, &LoadModel::structureLockChanged);
}

LoadModel::~LoadModel()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
    // The parameters refer to both; they go with the command's parameter sets, which the
    // base destroys after this body, so they are released last.
    getParameterSets().clear();
    delete mp_FilePanelFactory;
    delete mp_FileListCastClass;
}

void LoadModel::abort()
{
    qel::main::Command::abort();
    emit abortLoading();
}

void LoadModel::structureLockChanged(qel::main::Event *event)
{
    if (event && event->getData())
        disableCommand(*static_cast<bool *>(event->getData()));
}

void LoadModel::updateProgress(int percent, QString text)
{
    updateProcessed(percent);
    if (text != m_LastProgressText) {
        m_LastProgressText = text;
        updateText(text);
    }
}

QStringList LoadModel::nameFilters()
{
    const std::map<QString, QString> *loadable = qel::io::scene::Importer::getInstance()->getLoadableFiles();
    if (loadable->empty())
        QEL_LOG(qel::log::Warning, Category, "There are no import filters available!");
    QStringList patterns;
    QStringList filters;
    for (const auto &entry : *loadable) {
        patterns << QStringLiteral("*.") + entry.first.toLower();
        filters << entry.second + QStringLiteral(" (*.") + entry.first.toLower() + QLatin1Char(')');
    }
    filters.prepend(tr("All known types") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    return filters;
}

QFileDialog *LoadModel::createDialog()
{
    const QStringList filters = nameFilters();
    auto *dialog = new QFileDialog();
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(filters);
    qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
    dialog->setDirectory(overseer->getQSettings()->value(settingsKey(), overseer->homeDirPath()).toString());
    auto *inPlace = new QCheckBox(QStringLiteral("Load in-place"), dialog);
    inPlace->setToolTip(QStringLiteral("If checked the model won't be repositioned."));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(inPlace, 5, 1);
    dialog->setProperty("in-place-widget", QVariant::fromValue<QObject *>(inPlace));
    return dialog;
}

void LoadModel::showGUIWindow(QAction *, qel::main::CommandGUIDescriptor *descriptor)
{
    std::unique_ptr<QFileDialog> dialog(createDialog());
    if (descriptor)
        dialog->setWindowTitle(descriptor->getText());
    if (dialog->exec() != QDialog::Accepted)
        return;
    auto *inPlace = qobject_cast<QCheckBox *>(dialog->property("in-place-widget").value<QObject *>());
    const bool checked = inPlace && inPlace->isChecked();
    qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
    // The folder of the chosen files: a path typed into the name field may lie elsewhere
    // than the folder the dialog shows.
    const QStringList chosen = dialog->selectedFiles();
    overseer->getQSettings()->setValue(settingsKey(), chosen.isEmpty() ? dialog->directory().absolutePath()
                                                                       : QFileInfo(chosen.first()).absolutePath());
    QStringList lines;
    for (const QString &file : dialog->selectedFiles()) {
        // The file name is a quoted script argument: quotes and backslashes in it must not
        // end the argument or the line.
        const QString quoted = qel::main::ScriptLine::quote(file);
        lines << QStringLiteral("%1(%2,%3,inplace)").arg(QString::fromLatin1(CommandName), quoted, checked ? "1" : "0");
    }
    runOneAfterAnother(lines);
}

void LoadModel::runOneAfterAnother(const QStringList &lines)
{
    // Each file is its own recorded run; the runs go one after another, so the models
    // enter the scene (and are stacked) in the order chosen. The waiting happens on a
    // thread of its own: the application thread stays free for the runs' windows and
    // questions. A run that is waited for is not told by the processor: a file that did
    // not load is told here, named with its reason, as a failed menu entry is.
    QThread *thread = QThread::create([lines] {
        for (const QString &line : lines) {
            QString error;
            if (!qel::main::Overseer::getInstance()->runScriptLineAndWait(line, &error))
                qel::main::ConsoleLogSink::showError(error);
        }
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

bool LoadModel::askUserToAbort()
{
    // Unattended runs stop loading the file: going on past a failed memory check can take
    // the whole machine's memory, and a script run wants a clear failure instead.
    return qel::main::Questions::ask(tr("Load Model"), tr("Continue loading?\n(Look at the console for more information.)"),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No)
           == QMessageBox::No;
}

void LoadModel::execute()
{
    m_LastProgressText.clear();
    std::vector<QString> files;
    bool inPlace = false;
    QString elementName;

    const qel::main::CommandParameters parameters(*this);
    const int setId = parameters.setId();
    bool ok = true;
    QString single;
    switch (setId) {
    case 0:
        ok = parameters.read(fileParameterName(), single) && parameters.readOptional(namingParameterName(), elementName);
        files.push_back(single);
        break;
    case 1:
        // The list set has no in-place parameter: its models are always stacked.
        ok = parameters.read(fileParameterName(), files);
        break;
    case 2:
        ok = parameters.read(fileParameterName(), single) && parameters.read(inPlaceParameterName(), inPlace);
        files.push_back(single);
        break;
    default:
        refuse(Category, tr("wrong ParameterSet"));
    }
    if (!ok)
        refuse(Category, tr("Parameter failure"));

    SceneSource sceneSource;
    {
        std::lock_guard<std::mutex> lock(g_HookMutex);
        sceneSource = g_SceneSource;
    }
    const qel::util::VyrPointer<qel::scene::Scene> scene = sceneSource ? sceneSource() : nullptr;
    if (!scene)
        QEL_THROW(tr("There is no scene to load the models into"));
    // A running computation (a trajectory, a search) steps the scene's models: a new model
    // rescales every element it moves. Refused at once, and again right before each model
    // is added (the computation may have begun meanwhile). Collision passes, which hold the
    // structure briefly, are waited for.
    const QString locked = tr("The scene is in use by a running computation (a trajectory or a search): "
                              "load the model when it has ended");
    if (qel::scene::structureholders::heldByComputation(*scene))
        QEL_THROW(locked);

    // Each file that did not load, with its reason; the run fails with them at the end.
    QStringList failed;
    const auto fail = [&failed](const QString &file, QString why) {
        // Readers name the file at the start of their reasons; once is enough.
        if (why.startsWith(file + QLatin1String(": ")))
            why = why.mid(file.size() + 2);
        const QString reason = why.isEmpty() ? tr("Could not load mesh from file '%1'").arg(file)
                                             : tr("Could not load mesh from file '%1': %2").arg(file, why);
        QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(reason));
        failed << reason;
    };
    for (const QString &file : files) {
        if (file.isEmpty())
            continue;
        std::unique_ptr<qel::io::scene::Loader> loader(qel::io::scene::Importer::getInstance()->getLoader(file));
        if (!loader) {
            fail(file, tr("no loader for this kind of file"));
            continue;
        }
        if (isAborted())
            loader->abortLoading();
        connect(loader.get(), &qel::io::scene::Loader::progressChanged, this, &LoadModel::updateProgress,
                Qt::DirectConnection);
        connect(this, &LoadModel::abortLoading, loader.get(), &qel::io::scene::Loader::abortLoading,
                Qt::DirectConnection);

        if (setId == 1 && !loader->checkMemory(file)) {
            // A file whose header cannot be read is not a question of memory: it fails
            // with the reader's reason, and the other files still load.
            if (!loader->errorString().isEmpty()) {
                fail(file, loader->errorString());
                continue;
            }
            if (isAborted()) {
                QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(tr("Loading aborted")));
                return;
            }
            if (askUserToAbort()) {
                // Nobody answered: this file is not loaded and the run says so; the
                // others still load. A user's "No" stops the whole load.
                if (qel::main::Overseer::isUnattended()) {
                    fail(file, tr("it needs more memory than is available"));
                    continue;
                }
                QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(tr("Loading aborted")));
                return;
            }
        }

        QElapsedTimer clock;
        clock.start();
        qel::scene::MeshModel *mesh = loader->loadMesh(file);
        if (!mesh) {
            fail(file, loader->errorString());
            continue;
        }
        // A point cloud, or faces that all fell away: an empty model would only confuse.
        if (mesh->m_LoadedMesh.fn == 0) {
            delete mesh;
            fail(file, tr("it has no faces: nothing to show"));
            continue;
        }
        if (elementName.isEmpty())
            elementName = QFileInfo(file).baseName();
        auto *model = new qel::scene::SceneVCGModel(mesh, elementName);
        // Held to the end of this file's turn: once the model is in the scene, another
        // command (the next script line's "clearscene") may take it out and let it go
        // while this one still reports it.
        const SceneElement::Handle held(model);
        const qel::math::Vector<float, 3> centre = loader->getPreSetCenter();
        model->setPreSetCenter(SceneElement::Vector3(double(centre[0]), double(centre[1]), double(centre[2])));
        elementName.clear();

        const int vertices = mesh->m_LoadedMesh.vn;
        const int faces = mesh->m_LoadedMesh.fn;
        {
            // Checked and added in one claim: a computation that begins meanwhile waits.
            const qel::scene::structureholders::ChangeClaim claim(*scene);
            if (!claim.granted()) {
                fail(file, locked); // the model goes with `held`
                continue;
            }
            addModelToScene(scene, model, inPlace);
        }
        // The model's own name: the scene may have made it unique.
        qConsole(tr("Loaded %1 from %2: %3 vertices, %4 faces in %5 s")
                     .arg(qel::io::oneLine(model->getName()), file, QString::number(vertices),
                          QString::number(faces), QString::number(clock.elapsed() / 1000.0, 'f', 2)));

        // Without a scene window the model is shown in a new one.
        openSceneWindowIfNone();
    }
    scene->triggerUpdate();

    // A run that left files behind has not done what it was asked.
    if (!failed.isEmpty() && !isAborted())
        QEL_THROW(files.size() == 1 ? failed.front()
                                    : tr("Could not load %1 of %2 files: %3")
                                          .arg(failed.size())
                                          .arg(files.size())
                                          .arg(failed.join(QLatin1String("; "))));
}

void LoadModel::addModelToScene(const qel::util::VyrPointer<qel::scene::Scene> &scene,
                                qel::scene::SceneVCGModel *model, bool inPlace)
{
    qel::scene::SceneLocker locker(scene, qel::scene::SceneLocker::DATA);
    const double oldFactor = scene->getGlobalScalingFactor();
    const qel::scene::Scene::HandleList before = scene->getElementList();

    scene->addElement(model);
    const double newFactor = scene->getGlobalScalingFactor();
    model->setScalingFactor(newFactor);

    const double ratio = oldFactor != 0.0 ? newFactor / oldFactor : 1.0;
    for (const qel::scene::Scene::Handle &element : before) {
        if (!element)
            continue;
        if (element->isTransformable())
            element->setTransformMatrix(rescaled(element->transformMatrix(), ratio));
        if (element->isOriginChangeable())
            element->setOrigin(rescaled(element->originMatrix(), ratio));
    }

    if (inPlace) {
        const SceneElement::Vector3 c = model->getPreSetCenter();
        model->setTransformMatrix(Matrix::translation(c[0] * newFactor, c[1] * newFactor, c[2] * newFactor));
        return;
    }

    double offset = 0.0;
    Box test = model->getBoundingBox(true);
    bool moved = true;
    // Each step can bring the test box into another element's way: walk again from the
    // start until a walk finds no overlap. Every step moves up by at least 5, so the walk
    // ends once the box has passed the highest element.
    while (moved) {
        moved = false;
        for (const qel::scene::Scene::Handle &element : scene->getElementList()) {
            if (!element || element.get() == model || !element->hasBoundingBox())
                continue;
            Box other = element->getBoundingBox(true).transformed(element->getCompleteTransformMatrix());
            flushCenter(other);
            if (!qel::io::scene::boxesOverlap(other, test))
                continue;
            const double step = (test.getSize()[2] + other.getSize()[2]) * 0.5 + 5.0;
            offset += step;
            moveUp(test, step);
            moved = true;
            break;
        }
    }
    model->setTransformMatrix(Matrix::translation(0.0, 0.0, offset));
}

} // namespace scene
} // namespace commands
} // namespace qel
