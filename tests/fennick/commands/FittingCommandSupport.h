#pragma once

// Mesh models with chosen faces and normals, and command runs for the fitting commands.

#include "tests/RunScriptLine.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"

#include <memory>

namespace fittingtest {

using qel::scene::CMeshO;
using qel::scene::MeshModel;
using qel::scene::Point3d;
using qel::scene::SceneVCGModel;

/// A mesh model over the mesh (face-face adjacency and normals computed), added to the
/// global scene under that name.
inline SceneVCGModel *addModel(const QString &name, const CMeshO &mesh)
{
    auto *model = new MeshModel();
    model->m_LoadedMesh = mesh;
    qel::scene::mesh::updateVertexNormalsNormalizedFaceNormalized(model->m_LoadedMesh);
    qel::scene::mesh::updateBoundingBox(model->m_LoadedMesh);
    qel::scene::mesh::updateFaceFaceTopology(model->m_LoadedMesh);
    model->m_Loading = false;
    auto *element = new SceneVCGModel(model, name);
    commandtest::scene()->addElement(element);
    return element;
}

/// The refusal's text of the line run in this thread (see testsupport::runScriptLine).
inline QString run(const QString &line)
{
    return testsupport::runScriptLine(line);
}

/// Records the log while it exists.
class LogCapture
{
public:
    LogCapture()
    {
        auto sink = std::make_unique<qel::log::CapturingLogSink>();
        mp_Sink = sink.get();
        m_Id = qel::log::Logger::getInstance()->addSink(std::move(sink), qel::log::Information);
    }
    ~LogCapture() { qel::log::Logger::getInstance()->removeSink(m_Id); }
    bool contains(const QString &text, int level) const { return mp_Sink->contains(text, level); }

private:
    qel::log::CapturingLogSink *mp_Sink;
    int m_Id;
};

} // namespace fittingtest
