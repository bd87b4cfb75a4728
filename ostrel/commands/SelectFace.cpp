/*
 * Selects faces of mesh models by index, and turns a focused sphere or plane into such index
 * lists. A menu entry goes through useSelectedElement, which collects candidate faces per model,
 * narrows them in filterFaces and hands them to processFaces. That makes one new SelectFace
 * command per model, whose execute then changes the model's selection. Execute therefore works on
 * the model named in its parameters, while the menu path works on the focused shape. Mesh data is
 * read under each mesh's m_MeshMutex in filterFaces.
 */
#include "ostrel/commands/SelectFace.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/MacroRecorder.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneBoundingBox.h"
#include "ostrel/elements/SceneSelectionPlane.h"
#include "ostrel/elements/SceneSphere.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshRegion.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMutexLocker>

#include <map>
#include <memory>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/selectface";
const QString IndexParameter = QStringLiteral("index");
const QString IndicesParameter = QStringLiteral("indices");
// Functions instead of constants, because tr must run after a translator is installed, not during
// static initialization. Declaring and reading a parameter both go through them, so the names
// agree.
QString nameName() { return SelectFace::tr("name"); }
QString modeName() { return SelectFace::tr("mode"); }

using qel::scene::SceneVCGModel;

// The type name is the only thing that backs the static_cast, and it has to match exactly. Null
// for a null element or one of another type.
SceneVCGModel *asModel(qel::scene::SceneElement *element)
{
    return element && element->getTypeName() == SceneVCGModel::TypeName ? static_cast<SceneVCGModel *>(element)
                                                                         : nullptr;
}
} // namespace

const char *const SelectFace::CommandName = "selectface";
bool SelectFace::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SelectFace::create);

qel::main::Command *SelectFace::create()
{
    return new SelectFace();
}

SelectFace::SelectFace()
    : SceneCommand(new qel::main::CommandDescriptor(tr("Selects a face of a model"), QString::fromLatin1(CommandName)),
                   new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu,
                                                       QStringLiteral("scenetree"), 300,
                                                       QString::fromLatin1(CommandName), tr("Select faces"),
                                                       QIcon(QStringLiteral(":/ostrel/image/selectface.png"))))
{
    // The commands that processFaces makes replace this with InCommandThread.
    m_CommandExecution = InApplicationThread;
    using qel::main::Parameter;
    // Set 0 has no mode parameter; execute then keeps its initial mode 0, which toggles the face.
    qel::main::ParameterSet single(0);
    single.addParameter(new Parameter<QString>(nameName(), tr("Element name"), QString(), true));
    single.addParameter(new Parameter<unsigned int>(IndexParameter, tr("Index of the face to select"), QString(), true));
    addParameterSet(single);
    qel::main::ParameterSet list(1);
    list.addParameter(new Parameter<QString>(nameName(), tr("Element name"), QString(), true));
    list.addParameter(new Parameter<std::vector<unsigned int>>(IndicesParameter,
                                                               tr("Indices of the faces to (un-)select"), QString(), true));
    list.addParameter(new Parameter<unsigned int>(modeName(), tr("0=toggle, 1=select, 2=unselect"), QString(), true));
    addParameterSet(list);

    // The front descriptor is the "Select faces" entry given to the base constructor. The function
    // captures this because it starts from this instance's focused element.
    getCommandGUIDescriptors().front()->setGUIOpenFunction([this] { useSelectedElementForSelect(); });
    auto *unselect = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu,
                                                         QStringLiteral("scenetree"), 301,
                                                         QString::fromLatin1(CommandName), tr("Unselect faces"),
                                                         QIcon(QStringLiteral(":/ostrel/image/selectface.png")));
    unselect->setGUIOpenFunction([this] { useSelectedElementForUnselect(); });
    addCommandGUIDescriptor(unselect);
    // Called after the second entry is added, so that both get their first state. In this
    // constructor the virtual call reaches SelectFace's own version.
    focusChanged();
}

// The entries depend on the shape that does the selecting, not on the model whose faces change.
// Both are switched alike, so this loops over all descriptors instead of using
// enableForTransformableFocus, which touches the last one and asks for a transformable element.
void SelectFace::focusChanged()
{
    const QString type = m_FocusedElement ? m_FocusedElement->getTypeName() : QString();
    const bool usable = type == qel::scene::SceneBoundingBox::TypeName || type == qel::scene::SceneSphere::TypeName
                        || type == qel::scene::SceneSelectionPlane::TypeName;
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors())
        descriptor->enableQAction(usable);
}

// Brings both sets to one form, a name, a list of faces and a mode, before the model is touched.
// selectface(Model,7) becomes the list {7} with mode 0 and toggles face 7.
void SelectFace::execute()
{
    qel::main::CommandParameters parameters(*this);
    QString name;
    std::vector<unsigned int> faces;
    unsigned int mode = 0;
    bool ok = false;
    switch (parameters.setId()) {
    case 0: {
        unsigned int index = 0;
        ok = parameters.read(nameName(), name) && parameters.read(IndexParameter, index);
        // Added even when the read failed; the test of ok below refuses the line before the list
        // is used.
        faces.push_back(index);
        break;
    }
    case 1:
        ok = parameters.read(nameName(), name) && parameters.read(IndicesParameter, faces)
             && parameters.read(modeName(), mode);
        break;
    default:
        refuse(Category, QStringLiteral("Invalid parameterset specified!"));
    }
    if (!ok) {
        refuse(Category, tr("Parameter failure"));
    }
    const qel::scene::Scene::Handle element = qel::scene::GlobalScene::get()->getSceneElement(name);
    if (!element) {
        refuse(Category, QStringLiteral("Sceneelement '%1' was not found").arg(name));
    }
    // Finding the element is not enough: the selection methods belong to SceneVCGModel, and a
    // sphere or plane can carry the given name just as well.
    SceneVCGModel *model = asModel(element.get());
    if (!model) {
        refuse(Category, QStringLiteral("Sceneelement is not a model"));
    }
    switch (mode) {
    case 0:
        model->toggleFaceSelection(faces);
        break;
    case 1:
        model->addFaceSelection(faces);
        break;
    case 2:
        model->removeFaceSelection(faces);
        break;
    // Unlike the failures above, an unknown mode such as 3 is logged and leaves the selection as
    // it was.
    default:
        QEL_LOG(qel::log::Warning, Category, "Invalid mode");
        break;
    }
}

void SelectFace::useSelectedElementForSelect()
{
    // 1 is the select mode of set 1, as 2 is the unselect mode in the next method. The text
    // becomes the function name in the log record, so a warning tells which menu entry was used.
    useSelectedElement(1, "qel::commands::scene::SelectFace::useSelectedElementForSelect");
}

void SelectFace::useSelectedElementForUnselect()
{
    useSelectedElement(2, "qel::commands::scene::SelectFace::useSelectedElementForUnselect");
}

void SelectFace::useSelectedElement(unsigned int mode, const char *function)
{
    // One copy of the pointer serves the type test and the casts, which must speak of the same
    // element.
    qel::scene::SceneElement *focused = m_FocusedElement;
    if (!focused)
        return;
    // Override cursors form a stack, so each set needs its restore. A return added between here
    // and the end of the method would leave the wait cursor on.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    qel::scene::FaceMap faces;
    const QString type = focused->getTypeName();
    if (type == qel::scene::SceneSphere::TypeName)
        faces = static_cast<qel::scene::SceneSphere *>(focused)->getFacesInside();
    else if (type == qel::scene::SceneSelectionPlane::TypeName)
        faces = static_cast<qel::scene::SceneSelectionPlane *>(focused)->getFacesAbove();
    else if (type == qel::scene::SceneBoundingBox::TypeName)
        qel::log::Logger::log(qel::log::Warning, __FILE__, __LINE__, function, Category,
                              "BoundingBox selection is not (yet) available!");
    filterFaces(faces);
    // The map can hold models whose lists filterFaces has emptied; processFaces skips those one by
    // one.
    if (!faces.empty())
        processFaces(faces, mode);
    QGuiApplication::restoreOverrideCursor();
}

// Works in two passes. The first builds the regions of each model from its candidates and empties
// its list; the second refills the lists with the regions that the selected points touch. A model
// that no point touches is thus left with an empty list.
void SelectFace::filterFaces(qel::scene::FaceMap &faces)
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::scene::Scene::PointList &points = scene->getSelectedPoints();
    if (points.empty())
        return;

    // Candidates and their regions per mesh model; the lists are refilled region by region.
    std::map<const qel::scene::SceneElement *, std::unique_ptr<qel::scene::mesh::FaceRegions>> regions;
    // Points into the vectors inside faces, which holds as long as nothing is added to or removed
    // from that map before the second pass ends.
    std::map<const qel::scene::SceneElement *, std::vector<unsigned int> *> lists;
    for (auto &entry : faces) {
        SceneVCGModel *model = asModel(entry.first.get());
        // An entry skipped here keeps its candidates unfiltered and gets no list, so the second
        // pass does not touch it either.
        if (!model || !model->getMeshModel())
            continue;
        qel::scene::MeshModel *mesh = model->getMeshModel();
        QMutexLocker locker(&mesh->m_MeshMutex);
        // The regions are computed from the candidates, so this must come before the clear; the
        // emptied vector then serves as the output list.
        regions[model] = std::make_unique<qel::scene::mesh::FaceRegions>(mesh->m_LoadedMesh, entry.second);
        entry.second.clear();
        lists[model] = &entry.second;
    }

    for (const qel::scene::Scene::PointHandle &point : points) {
        if (!point)
            continue;
        const qel::scene::SceneElement *element = point->getElement();
        // A point on an element that has no candidates finds no list and is passed over.
        const auto list = lists.find(element);
        SceneVCGModel *model = list == lists.end() ? nullptr : asModel(const_cast<qel::scene::SceneElement *>(element));
        if (!model)
            continue;
        qel::scene::MeshModel *mesh = model->getMeshModel();
        // Held to the end of this round, so that the range check, the nearest face search and the
        // region lookup see the same mesh.
        QMutexLocker locker(&mesh->m_MeshMutex);
        std::size_t start = point->getAssociatedFaceIndex();
        if (start != qel::scene::SelectedPoint::NoFace) {
            // The stored index is checked against the mesh as it is now: with 100 faces, 0 to 99
            // pass and 100 is logged and skipped.
            if (start >= mesh->m_LoadedMesh.face.size()) {
                QEL_LOG(qel::log::Warning, Category, "Index of face overflows size.");
                continue;
            }
        } else {
            // A point without its face starts at the face nearest to it on the model.
            const auto &local = point->getOriginalPoint();
            start = qel::scene::mesh::nearestFace(mesh->m_LoadedMesh, qel::scene::Point3d(local[0], local[1], local[2]));
            if (start == qel::scene::mesh::FaceRegions::None) {
                QEL_LOG(qel::log::Warning, Category, "Could not find intersecting face.");
                continue;
            }
        }
        // The first pass fills regions and lists together, so an element found in lists has its
        // regions too; the test guards the dereference should that change.
        const auto region = regions.find(element);
        if (region == regions.end()) {
            QEL_LOG(qel::log::Warning, Category, "Could not find faceset for given model");
            continue;
        }
        // Say faces 3 and 4 share an edge and 9 lies apart. A point on 3 adds 3 and 4, and 9 stays
        // out. A second point on 4 adds 3 and 4 again, and these repeats go on into the command
        // and the recorded line.
        const std::vector<unsigned int> reached = region->second->regionOf(start);
        std::vector<unsigned int> &out = *list->second;
        out.reserve(out.size() + reached.size());
        out.insert(out.end(), reached.begin(), reached.end());
    }
}

// The arguments follow the order of parameter set 1: name, indices, mode. The brackets keep the
// comma-separated indices together as one argument, and no faces give [].
QString SelectFace::scriptLine(const QString &elementName, const std::vector<unsigned int> &faces, unsigned int mode)
{
    QStringList indices;
    indices.reserve(int(faces.size()));
    for (unsigned int face : faces)
        indices << QString::number(face);
    return qel::main::ScriptLine::join(QString::fromLatin1(CommandName),
                                       {qel::main::ScriptLine::quote(elementName),
                                        QLatin1Char('[') + indices.join(QLatin1Char(',')) + QLatin1Char(']'),
                                        QString::number(mode)});
}

void SelectFace::processFaces(const qel::scene::FaceMap &faces, unsigned int mode)
{
    for (const auto &entry : faces) {
        if (!entry.first || entry.second.empty())
            continue;
        const QString name = entry.first->getName();
        // The recorded line holds the resulting indices, so a replay needs neither the sphere or
        // plane nor the selected points.
        if (qel::main::MacroRecorder::isRecording())
            qel::main::MacroRecorder::add(scriptLine(name, entry.second, mode));

        // Each model gets its own instance, because a command carries one name and one list. This
        // object serves the menu and keeps its own parameters untouched.
        auto *command = new SelectFace();
        command->setExecutionMode(InCommandThread);
        // Must come before getSelectedParameterSet, which the three values below rely on to return
        // set 1.
        command->selectParameterSet(1);
        qel::main::ParameterSet *set = command->getSelectedParameterSet();
        // The values go in as they are: a name is never read back from text here.
        static_cast<qel::main::Parameter<QString> *>(set->getParameter(0))->updateValue(new QString(name));
        // The casts here are unchecked and go by position, so they must match the types the
        // constructor declares for set 1. The list is copied because the command runs in a command
        // thread, while faces belongs to the caller.
        static_cast<qel::main::Parameter<std::vector<unsigned int>> *>(set->getParameter(1))
            ->updateValue(new std::vector<unsigned int>(entry.second));
        static_cast<qel::main::Parameter<unsigned int> *>(set->getParameter(2))->updateValue(new unsigned int(mode));
        qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode(), false);
    }
}

} // namespace scene
} // namespace commands
} // namespace qel
