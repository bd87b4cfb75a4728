/*
 * Implements the mesh element's setup, its display properties and its face selection. A mesh
 * enters through initMeshModel, which derives the bounding boxes and ties the vertices to the
 * element; from then on the element owns it. Property setters store a value and announce PROPERTY,
 * with the wireframe mode changed under the render mutex. The selection is kept twice, as a set of
 * face addresses and as a flag on each face, and both change together under the selection write
 * lock, along with a version counter that tells drawing when its list is stale.
 */
#include "ostrel/elements/SceneVCGModel.h"

#include "ostrel/gui/SharedContext.h"
#include "ostrel/gui/Viewer.h"

#include "ostrel/elements/MeshModel.h"
#include "ostrel/gui/panels/VCGModelGUI.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/util/Logger.h"

#include <QReadLocker>
#include <QWidget>
#include <QWriteLocker>

#include <cmath>

namespace qel {
namespace scene {

const QString SceneVCGModel::TypeName = QStringLiteral("SceneVCGModel");

namespace {
const SceneElementFactory::Register registration(SceneVCGModel::TypeName, &SceneVCGModel::createElement);
const char *const LOG_CATEGORY = "Scene";

double flushedSmall(double v)
{
    return std::fabs(v) < qel::math::NumericTraits<double>::Epsilon ? 0.0 : v;
}
} // namespace

SceneVCGModel::SceneVCGModel(MeshModel *mesh, const QString &name) : SceneElement(name)
{
    m_HasScalingFactor = true;
    m_HasCustomGUI = true;
    m_Serializable = true;
    m_Intersectable = true;
    m_OriginChangeable = true;
    if (mesh != nullptr) {
        mesh->m_DrawMode = GLW::DMSmooth;
        initMeshModel(mesh);
    }
}

SceneVCGModel::~SceneVCGModel()
{
    // The widgets are handed to deleteLater because they belong to the application thread, while
    // the element may be destroyed on another one. The guarded pointer mp_Panel is already null if
    // Qt deleted the panel earlier.
    if (mp_Panel)
        mp_Panel->deleteLater();
    if (mp_CustomGUI)
        mp_CustomGUI->deleteLater();
    if (m_SelectionList != 0)
        _GlobalContext()->glDeleteLists(m_SelectionList);
    delete mp_MeshModel;
}

SceneElement *SceneVCGModel::createElement()
{
    return new SceneVCGModel(nullptr, QString());
}

// Overwrites mp_MeshModel without deleting what it pointed to, so a caller that replaces a mesh
// has to deal with the old one. The mesh's bbox must be up to date, since both boxes come from it.
void SceneVCGModel::initMeshModel(MeshModel *mesh)
{
    mp_MeshModel = mesh;
    // A mesh without live vertices has the empty box (1, 1, 1)..(-1, -1, -1); its
    // negative size would show as a box of edge 2, so it becomes a point at the origin.
    Box3d meshBox = mesh->m_LoadedMesh.bbox;
    if (meshBox.IsNull())
        meshBox.min = meshBox.max = Point3d(0, 0, 0);
    const Vector4 minimum(meshBox.min[0], meshBox.min[1], meshBox.min[2], 1.0);
    const Vector4 size(meshBox.max[0] - meshBox.min[0], meshBox.max[1] - meshBox.min[1],
                       meshBox.max[2] - meshBox.min[2], 0.0);
    const Vector4 center(minimum[0] + size[0] / 2.0, minimum[1] + size[1] / 2.0,
                         minimum[2] + size[2] / 2.0, 1.0);
    // An unscaled box that is already filled is kept; the scaled one is computed anew each time. A
    // mesh from (0, 0, 0) to (10, 4, 2) has its centre at (5, 2, 1), and a scaling factor of 2
    // makes the size (20, 8, 4) around that same centre.
    if (getBoundingBox(false).isEmpty())
        boundingBoxToFill(false) = Box(center, size, true);
    const double s = getScalingFactor();
    const Vector4 scaledSize(flushedSmall(size[0] * s), flushedSmall(size[1] * s), flushedSmall(size[2] * s), 0.0);
    boundingBoxToFill(true) = Box(center, scaledSize, true);
    m_HasBoundingBox = true;
    // Lets code that holds only a vertex find the element it belongs to.
    for (CVertexO &v : mesh->m_LoadedMesh.vert)
        v.owner() = this;
}

QWidget *SceneVCGModel::createCustomGUI()
{
    QWidget *dock = nullptr;
    // Widgets are made on the application thread.
    qel::util::WorkerDelegate::invokeSync([this, &dock] {
        // The call has to be synchronous because the lambda writes to the local dock; later
        // requests reuse the same panel.
        if (!mp_Panel)
            mp_Panel = new qel::gui::VCGModelGUI(this);
        dock = mp_Panel->getWidget();
    });
    return dock;
}

// ---- display properties ----------------------------------------------------------------

void SceneVCGModel::setMaterialColor(QColor Settings::*member, const QColor &color)
{
    if (!color.isValid())
        return;
    m_Settings.*member = color;
    setChanged(PROPERTY);
}

void SceneVCGModel::setModelColor(const QColor &color)
{
    setMaterialColor(&Settings::modelColor, color);
}

void SceneVCGModel::setAmbientColor(const QColor &color)
{
    setMaterialColor(&Settings::ambientColor, color);
}

void SceneVCGModel::setDiffuseColor(const QColor &color)
{
    setMaterialColor(&Settings::diffuseColor, color);
}

void SceneVCGModel::setSpecularColor(const QColor &color)
{
    setMaterialColor(&Settings::specularColor, color);
}

void SceneVCGModel::setClippingColor(const QColor &color)
{
    // Unlike the material colours, an invalid colour is accepted here, and setting the same colour
    // again sends no notification.
    if (color == m_Settings.clippingColor)
        return;
    m_Settings.clippingColor = color;
    setChanged(PROPERTY);
}

void SceneVCGModel::setShininess(double shininess)
{
    // 0 to 128 is the range OpenGL accepts. A value outside is not clamped to the nearer end: 200
    // becomes 0, not 128.
    m_Settings.shininess = (shininess < 0.0 || shininess > 128.0) ? 0.0 : shininess;
    setChanged(PROPERTY);
}

void SceneVCGModel::enableAdvancedColoring(bool enable)
{
    m_Settings.advancedColoring = enable;
    setChanged(PROPERTY);
}

void SceneVCGModel::setWireframeEnabled(bool enable)
{
    {
        QMutexLocker lock(&m_RenderMutex);
        m_Settings.wireframe = enable;
    }
    // Announced after the mutex is released, so that a listener which needs the render lock does
    // not block on it.
    setChanged(PROPERTY);
}

void SceneVCGModel::setRenderPerFace(bool perFace)
{
    if (perFace == m_RenderPerFace)
        return;
    m_RenderPerFace = perFace;
    setChanged(PROPERTY);
}

void SceneVCGModel::setRenderNormals(bool normals)
{
    if (normals == m_RenderNormals)
        return;
    m_RenderNormals = normals;
    setChanged(PROPERTY);
}

void SceneVCGModel::setSettings(const Settings *settings)
{
    if (settings == nullptr)
        return;
    // The wireframe mode changes only under the render lock, as in setWireframeEnabled.
    {
        // A locker given a null mutex does nothing, so changes that leave the wireframe mode alone
        // need not wait for drawing.
        QMutexLocker lock(settings->wireframe != m_Settings.wireframe ? &m_RenderMutex : nullptr);
        m_Settings = *settings;
    }
    setChanged(PROPERTY);
}

// Calls must come in pairs on the same thread. The mutex is not recursive, so calling
// setWireframeEnabled while holding it would deadlock.
void SceneVCGModel::setRenderLock(bool lock)
{
    if (lock)
        m_RenderMutex.lock();
    else
        m_RenderMutex.unlock();
}

// ---- face selection --------------------------------------------------------------------

bool SceneVCGModel::ownsFace(const CFaceO *face) const
{
    if (mp_MeshModel == nullptr || face == nullptr)
        return false;
    const CMeshO &m = mp_MeshModel->m_LoadedMesh;
    // Compares addresses only and never reads the face, so a foreign pointer can be tested. With
    // 100 faces, data() + 99 belongs to the mesh and data() + 100 does not.
    return !m.face.empty() && face >= m.face.data() && face < m.face.data() + m.face.size();
}

const CFaceO *SceneVCGModel::faceAt(unsigned int index) const
{
    if (mp_MeshModel == nullptr || index >= mp_MeshModel->m_LoadedMesh.face.size()) {
        QEL_LOG(log::Error, LOG_CATEGORY, "Given face isn't part of that model!");
        return nullptr;
    }
    return &mp_MeshModel->m_LoadedMesh.face[index];
}

bool SceneVCGModel::selectFace(const CFaceO *face)
{
    const_cast<CFaceO *>(face)->SetFaceSelected();
    // Counts up even if the face was already selected; only the return value tells whether the set
    // grew.
    ++m_SelectionVersion;
    return m_SelectedFaces.insert(face).second;
}

bool SceneVCGModel::deselectFace(const CFaceO *face)
{
    const_cast<CFaceO *>(face)->ClearFaceSelected();
    ++m_SelectionVersion;
    return m_SelectedFaces.erase(face) > 0;
}

bool SceneVCGModel::flipFace(const CFaceO *face)
{
    return m_SelectedFaces.count(face) > 0 ? deselectFace(face) : selectFace(face);
}

// Takes the write lock once for the whole list, so readers see the selection before or after the
// batch, not halfway. Bad indices are logged and skipped, deleted faces skipped silently.
// Duplicates matter when toggling: {3, 3} flips face 3 twice and leaves it as it was.
void SceneVCGModel::changeFaceSelection(const std::vector<unsigned int> &faces, FaceChange change)
{
    {
        QWriteLocker lock(&m_SelectionLock);
        for (unsigned int index : faces) {
            const CFaceO *face = faceAt(index);
            if (face != nullptr && !face->IsD())
                (this->*change)(face);
        }
    }
    // Outside the lock, because a listener that reads the selection on this thread would otherwise
    // wait for itself.
    setChanged(PROPERTY);
}

void SceneVCGModel::addFaceSelection(const std::vector<unsigned int> &faces)
{
    changeFaceSelection(faces, &SceneVCGModel::selectFace);
}

void SceneVCGModel::removeFaceSelection(const std::vector<unsigned int> &faces)
{
    changeFaceSelection(faces, &SceneVCGModel::deselectFace);
}

void SceneVCGModel::toggleFaceSelection(const std::vector<unsigned int> &faces)
{
    changeFaceSelection(faces, &SceneVCGModel::flipFace);
}

bool SceneVCGModel::addFaceSelection(const CFaceO *face)
{
    // Ownership is checked first, so IsD() is read only from a face of this mesh. Unlike the list
    // version, this one does not call setChanged; the result tells the caller whether the
    // selection changed.
    if (!ownsFace(face) || face->IsD())
        return false;
    QWriteLocker lock(&m_SelectionLock);
    return selectFace(face);
}

bool SceneVCGModel::removeFaceSelection(const CFaceO *face)
{
    // Deleted faces are let through here, so a face deleted while selected can still be taken out.
    if (!ownsFace(face))
        return false;
    QWriteLocker lock(&m_SelectionLock);
    return deselectFace(face);
}

void SceneVCGModel::toggleFaceSelection(const CFaceO *face)
{
    if (!ownsFace(face) || face->IsD())
        return;
    {
        QWriteLocker lock(&m_SelectionLock);
        flipFace(face);
    }
    setChanged(PROPERTY);
}

void SceneVCGModel::clearFaceSelection()
{
    {
        QWriteLocker lock(&m_SelectionLock);
        // The flags must be cleared before the set is emptied, as the set is the record of which
        // faces carry them. It holds raw addresses, so clear the selection before the face array
        // is replaced or reallocated.
        for (const CFaceO *face : m_SelectedFaces)
            const_cast<CFaceO *>(face)->ClearFaceSelected();
        m_SelectedFaces.clear();
        ++m_SelectionVersion;
    }
    setChanged(PROPERTY);
}

std::set<const CFaceO *> SceneVCGModel::getSelectedFaces() const
{
    QReadLocker lock(&m_SelectionLock);
    return m_SelectedFaces;
}

bool SceneVCGModel::isFaceSelected(const CFaceO *face) const
{
    QReadLocker lock(&m_SelectionLock);
    // Looks the address up without reading the face, so null or a foreign face simply gives false.
    return m_SelectedFaces.count(face) > 0;
}

bool SceneVCGModel::isFaceSelected() const
{
    QReadLocker lock(&m_SelectionLock);
    return !m_SelectedFaces.empty();
}

} // namespace scene
} // namespace qel
