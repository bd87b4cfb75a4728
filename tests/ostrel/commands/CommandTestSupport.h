#pragma once

// Running scene commands as script lines against the global scene, reading what they
// told the user, and small scene fixtures for their tests.

#include "tests/ostrel/MeshTestFixtures.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QStringList>
#include <QTest>

#include "kernel/util/Exception.h"

#include <memory>
#include <set>
#include <vector>

namespace commandtest {

using scenetest::Handle;

inline qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

/// The command a script line makes (parameters set), null when the line is refused.
inline std::unique_ptr<qel::main::Command> command(const QString &line)
{
    return std::unique_ptr<qel::main::Command>(qel::main::SimpleCommandInterpreter::interpret(line));
}

/// Runs the line as the script runner would, in this thread; false when it is refused.
/// Runs the line's command here: the reason it refused the line, empty when it ran (or
/// "no command" when none takes the line).
inline QString runFailure(const QString &line)
{
    std::unique_ptr<qel::main::Command> made = command(line);
    if (!made)
        return QStringLiteral("no command");
    try {
        made->execute();
    } catch (const qel::Exception &error) {
        return error.getMessage();
    }
    return QString();
}

/// A line that refused fails with the reason it logged.
#define QVERIFY_REFUSED_WITH(line, logged)                                                                 \
    do {                                                                                                    \
        const QString failure_ = commandtest::runFailure(line);                                             \
        QVERIFY2(failure_.isEmpty() || (!QString(logged).isEmpty() && failure_.contains(logged)),           \
                 qPrintable(failure_));                                                                     \
    } while (false)

inline bool run(const QString &line)
{
    std::unique_ptr<qel::main::Command> made = command(line);
    if (!made)
        return false;
    try {
        made->execute();
    } catch (const qel::Exception &) {
        return false; // refused: the script line fails
    }
    return true;
}

/// A focusable test element of that type added to the global scene.
inline Handle addElement(const QString &name, const QString &type = QStringLiteral("TestElement"))
{
    auto *raw = new scenetest::TestElement(name, type);
    raw->setFocusable(true);
    Handle h(raw);
    scene()->addElement(h);
    return h;
}

/// The application's undo history, which the scene's transforms write to.
inline qel::main::UndoRedoManager *undo()
{
    return qel::main::UndoRedoManager::getInstance();
}

/// A fresh global scene and an empty undo history for the next test.
inline void resetScene()
{
    undo()->clear();
    qel::scene::GlobalScene::release();
}

/// Console lines written since the marker was made.
class ConsoleLines
{
public:
    ConsoleLines() : m_Start(all().size()) {}
    QStringList lines() const { return all().mid(m_Start); }

private:
    static QStringList all() { return qel::main::Overseer::getInstance()->getOutputConsole()->getLines(); }
    int m_Start;
};

/// As command(), with a warning naming the reason when the line is refused.
inline std::unique_ptr<qel::main::Command> interpret(const QString &line)
{
    QString error;
    std::unique_ptr<qel::main::Command> command(qel::main::SimpleCommandInterpreter::interpret(line, &error));
    if (!command)
        qWarning("%s", qPrintable(error));
    return command;
}

/// A mesh model over the grid mesh (face-face adjacency on request), added to the global
/// scene under that name.
inline qel::scene::SceneVCGModel *addGridModel(const QString &name, int w, int h, bool faceFace = true)
{
    auto *mesh = new qel::scene::MeshModel();
    mesh->m_LoadedMesh = meshtest::grid(w, h);
    qel::scene::mesh::updateBoundingBox(mesh->m_LoadedMesh);
    if (faceFace)
        qel::scene::mesh::updateFaceFaceTopology(mesh->m_LoadedMesh);
    mesh->m_Loading = false;
    auto *model = new qel::scene::SceneVCGModel(mesh, name);
    scene()->addElement(model);
    return model;
}

/// A focusable test element added to the global scene (below the parent when one is
/// given), for tests that set its flags.
inline scenetest::TestElement *addTestElement(const QString &name, qel::scene::SceneElement *parent = nullptr)
{
    auto *element = static_cast<scenetest::TestElement *>(addElement(name).get());
    if (parent)
        parent->addChild(element);
    return element;
}

/// The selected faces of a model as indices, ascending.
inline std::vector<unsigned int> selectedFaces(const qel::scene::SceneVCGModel *model)
{
    std::set<unsigned int> out;
    const qel::scene::CMeshO &mesh = model->getMeshModel()->m_LoadedMesh;
    for (const qel::scene::CFaceO *face : model->getSelectedFaces())
        out.insert(static_cast<unsigned int>(mesh.index(face)));
    return std::vector<unsigned int>(out.begin(), out.end());
}

/// A selected point on the element at its own (mesh) coordinates, added to the scene.
inline qel::scene::SelectedPoint *addPoint(qel::scene::SceneElement *element, double x, double y, double z,
                                           size_t face = qel::scene::SelectedPoint::NoFace)
{
    const scenetest::Vector4 at = element->getCompleteTransformMatrix() * scenetest::Vector4(x, y, z, 1.0);
    auto *point = new qel::scene::SelectedPoint(element, qel::scene::Point3f(float(at[0]), float(at[1]), float(at[2])),
                                                face);
    scene()->addSelectedPoint(qel::scene::Scene::PointHandle(point));
    return point;
}

/// Whether a record at Warning level or more severe was logged.
inline bool loggedWarnings(const qel::log::CapturingLogSink &sink)
{
    for (const qel::log::LogRecord &record : sink.records())
        if (record.level <= qel::log::Warning)
            return true;
    return false;
}

} // namespace commandtest
