#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/MeshLine3.h"
#include "ostrel/scene/SceneElement.h"

#include <QColor>
#include <QMutex>
#include <QReadWriteLock>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace qel {
namespace gui {
class VCGModelGUI;
}
namespace scene {

class CFaceO;
class MeshModel;
namespace mesh {
class FaceRayTree;
}

/// The scene element that shows one triangle mesh. It owns its MeshModel, draws it with
/// a model colour or a material, keeps a face selection under its own read-write lock,
/// answers ray picks and stores itself in projects (the mesh as a binary archive entry).
class OSTREL_EXPORT SceneVCGModel : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneVCGModel"

    struct Settings
    {
        bool wireframe = false;
        QColor modelColor = QColor(255, 255, 255, 255);
        QColor ambientColor = QColor::fromRgbF(0.23, 0.09, 0.03, 1.0);
        QColor diffuseColor = QColor::fromRgbF(0.55, 0.21, 0.07, 1.0);
        QColor specularColor = QColor::fromRgbF(0.58, 0.22, 0.07, 1.0);
        double shininess = double(51.2f);
        bool advancedColoring = false;
        QColor clippingColor = QColor(0, 204, 0, 255);
    };

    /// Takes the mesh over (may be null); a mesh gets the smooth draw mode.
    SceneVCGModel(MeshModel *mesh, const QString &name);
    ~SceneVCGModel() override;

    /// For the element factory: no mesh, empty name.
    static SceneElement *createElement();

    QString getTypeName() const override { return TypeName; }

    MeshModel *getMeshModel() { return mp_MeshModel; }
    const MeshModel *getMeshModel() const { return mp_MeshModel; }

    // Display properties ----------------------------------------------------------------
    QColor getModelColor() const { return m_Settings.modelColor; }
    QColor getAmbientColor() const { return m_Settings.ambientColor; }
    QColor getDiffuseColor() const { return m_Settings.diffuseColor; }
    QColor getSpecularColor() const { return m_Settings.specularColor; }
    QColor getClippingColor() const { return m_Settings.clippingColor; }
    void setModelColor(const QColor &color);
    void setAmbientColor(const QColor &color);
    void setDiffuseColor(const QColor &color);
    void setSpecularColor(const QColor &color);
    void setClippingColor(const QColor &color);
    double getShininess() const { return m_Settings.shininess; }
    /// Values outside 0..128 are stored as 0.
    void setShininess(double shininess);
    bool isAdvancedColoringEnabled() const { return m_Settings.advancedColoring; }
    void enableAdvancedColoring(bool enable);
    bool isWireframeEnabled() const { return m_Settings.wireframe; }
    void setWireframeEnabled(bool enable);
    bool isRenderPerFaceEnabled() const { return m_RenderPerFace; }
    bool isRenderNormalsEnabled() const { return m_RenderNormals; }
    void setRenderPerFace(bool perFace);
    void setRenderNormals(bool normals);
    const Settings *getSettings() const { return &m_Settings; }
    void setSettings(const Settings *settings);
    Vector3 getPreSetCenter() const { return m_PreSetCenter; }
    void setPreSetCenter(const Vector3 &center) { m_PreSetCenter = center; }
    /// Holds (true) or releases (false) the lock drawing takes; for swapping meshes.
    void setRenderLock(bool lock);

    // Face selection (faces of the loaded mesh, by index or pointer) ----------------------
    void addFaceSelection(const std::vector<unsigned int> &faces);
    void removeFaceSelection(const std::vector<unsigned int> &faces);
    void toggleFaceSelection(const std::vector<unsigned int> &faces);
    bool addFaceSelection(const CFaceO *face);
    bool removeFaceSelection(const CFaceO *face);
    void toggleFaceSelection(const CFaceO *face);
    void clearFaceSelection();
    /// A copy of the selection taken under the read lock, so callers can iterate it
    /// while other threads change the selection.
    std::set<const CFaceO *> getSelectedFaces() const;
    bool isFaceSelected(const CFaceO *face) const;
    bool isFaceSelected() const;

    // Geometry ----------------------------------------------------------------------------
    using SceneElement::intersect;
    /// Ray pick on the loaded mesh in scene coordinates: the nearest face, the hit point
    /// (or, with snap, the face's nearest corner) and the ray parameter.
    /// Only faces whose boxes the ray passes are tested (a hierarchy of boxes built on the
    /// first pick); the result is the one of testing every face in index order.
    bool intersect(const Line3d &ray, const CFaceO **face, Point3d &point, double &distance, bool snap);
    /// The same by testing every face (the reference the hierarchy is measured against).
    bool intersectEveryFace(const Line3d &ray, const CFaceO **face, Point3d &point, double &distance, bool snap);
    /// Drops the pick hierarchy; call after changing the loaded mesh's faces or positions.
    void invalidatePickTree();
    /// Mean edge length of the first count faces (all when fewer); 0 without faces.
    double getAverageEdgeLength(unsigned int count) const;
    /// Whether a mesh of that size fits into the memory available now.
    static bool checkForMemory(unsigned int vertices, unsigned int faces);

    // Project file --------------------------------------------------------------------------
    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &abort) override;
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override;
    QWidget *createCustomGUI() override;

private:
    /// Adopts the mesh: boxes from the mesh's box, vertex owners.
    void initMeshModel(MeshModel *mesh);
    /// The model and material colours: an invalid colour is ignored without notification.
    void setMaterialColor(QColor Settings::*member, const QColor &color);
    /// Reads the mesh entry the "filename" element names. An entry that is missing, cannot
    /// be opened or is damaged throws qel::Exception naming the entry (the project loader
    /// catches it and ends its command failed); a mesh too large for the memory logs a
    /// warning and sets abort. Either way the element keeps the mesh it had.
    void readModelEntry(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, bool &abort);
    void glDrawSelectedFaces();
    /// The selected faces as triangles; the caller holds the selection lock.
    void drawSelectedFaceTriangles() const;
    void drawNormals();
    /// Index -> face of the loaded mesh, null (with the error message) when outside.
    const CFaceO *faceAt(unsigned int index) const;
    bool ownsFace(const CFaceO *face) const;

    // Selection changes of one face of the loaded mesh; the caller holds m_SelectionLock
    // for writing. Each returns whether the selection changed.
    using FaceChange = bool (SceneVCGModel::*)(const CFaceO *);
    bool selectFace(const CFaceO *face);
    bool deselectFace(const CFaceO *face);
    bool flipFace(const CFaceO *face);
    /// Applies change to every live face of the index list, then announces the change.
    void changeFaceSelection(const std::vector<unsigned int> &faces, FaceChange change);

    MeshModel *mp_MeshModel = nullptr;
    /// The property panel, made on the first request for the custom GUI; deleted later
    /// by Qt once the element is gone.
    QPointer<qel::gui::VCGModelGUI> mp_Panel;
    int m_DrawMode = 0;
    Settings m_Settings;
    Vector3 m_PreSetCenter;
    bool m_RenderPerFace = true;
    bool m_RenderNormals = false;
    QMutex m_RenderMutex;
    mutable QReadWriteLock m_SelectionLock;
    std::set<const CFaceO *> m_SelectedFaces;
    /// Counts selection changes (written under the write lock), so that drawing knows
    /// when its compiled list of selected faces is out of date.
    std::atomic<quint64> m_SelectionVersion{1};
    /// Display list of the selected faces (shared GL group, 0 for none) and the version
    /// it shows; drawing thread only.
    unsigned int m_SelectionList = 0;
    quint64 m_SelectionListVersion = 0;

    /// The pick hierarchy of the loaded mesh, made on first use; guarded by its mutex
    /// (picks may come from several threads). The key notices a replaced face array.
    std::mutex m_PickTreeMutex;
    std::shared_ptr<const mesh::FaceRayTree> mp_PickTree;
    const void *m_PickTreeKey = nullptr;
    std::size_t m_PickTreeFaces = 0;
};

} // namespace scene
} // namespace qel
