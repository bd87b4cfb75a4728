#pragma once

// Mesh models and command runs for the level-of-detail command tests.

#include "RunScriptLine.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/util/Exception.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <cmath>
#include <memory>

namespace lodcommandtest {

using qel::scene::CMeshO;
using qel::scene::MeshModel;
using qel::scene::SceneVCGModel;

/// A bumpy n x n grid (2 n^2 faces) as a loaded mesh model, not yet in any scene.
inline SceneVCGModel *bumpyModel(const QString &name, int n)
{
    auto *mesh = new MeshModel();
    CMeshO &m = mesh->m_LoadedMesh;
    m = meshtest::grid(n, n);
    for (qel::scene::CVertexO &v : m.vert)
        v.P()[2] = std::sin(v.P()[0] * 0.4) * std::cos(v.P()[1] * 0.3);
    qel::scene::mesh::updateVertexNormalsNormalizedFaceNormalized(m);
    qel::scene::mesh::updateBoundingBox(m);
    qel::scene::mesh::updateFaceFaceTopology(m);
    qel::scene::mesh::updateVertexFaceTopology(m);
    mesh->m_Loading = false;
    return new SceneVCGModel(mesh, name);
}

/// bumpyModel added to the global scene.
inline SceneVCGModel *addBumpyModel(const QString &name, int n)
{
    SceneVCGModel *model = bumpyModel(name, n);
    commandtest::scene()->addElement(model);
    return model;
}

/// Runs the line in this thread as a script would; the refusal's text, empty when the run
/// ended normally. A line no parameter set takes gives "refused".
inline QString run(const QString &line)
{
    return testsupport::runScriptLine(line);
}

/// The live faces of the variable mesh, -1 when the model has none.
inline int variableFaces(SceneVCGModel *model)
{
    const MeshModel *mesh = model->getMeshModel();
    return mesh->m_VariableMesh ? mesh->m_VariableMesh->fn : -1;
}

/// A command handed to the processor for a command thread, which the caller waits for.
class Started
{
public:
    explicit Started(qel::main::Command *command) : mp_Command(command), m_Future(command->getFuture())
    {
        m_Future->setWait(true);
        qel::main::CommandProcessor::getInstance()->processCommand(command, qel::main::Command::InCommandThread);
    }
    ~Started()
    {
        m_Future->wait();
        delete mp_Command;
    }
    qel::main::Command &command() { return *mp_Command; }
    bool wait(int ms = 60000) { return m_Future->wait(ms); }
    uint32_t state() const { return m_Future->getState(); }

private:
    qel::main::Command *mp_Command;
    qel::util::VyrPointer<qel::main::Future> m_Future;
};

} // namespace lodcommandtest
