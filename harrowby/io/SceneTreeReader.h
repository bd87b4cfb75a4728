#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <list>
#include <map>
#include <utility>
#include <vector>

class QXmlStreamReader;

namespace qel {
namespace io {
class VyrTarFile;
}
namespace scene {
class Scene;
}
namespace project {

/// Reads a project's "scenetree.xml" in two steps. check() goes through the whole
/// document and the archive without touching anything: well-formed XML, the version,
/// every element id (an element whose id an earlier one has is left out, see leftOut()),
/// type and entry reference, every tree item and parent reference (no cycles; an item or
/// parent naming no element is told in leftOut() and the load goes on), and the project
/// settings. Only a project that passed
/// is read by load(), which builds the elements, the tree and the points for the scene.
class HARROWBY_EXPORT SceneTreeReader
{
public:
    using ElementHandle = qel::util::VyrPointer<qel::scene::SceneElement>;
    using PointHandle = qel::util::VyrPointer<qel::scene::SelectedPoint>;
    using Progress = std::function<void(int, const QString &)>;
    /// Reads the content of "scenewindows" (the reader stands on its start tag and must be
    /// left on its end tag).
    using WindowReader = std::function<void(QXmlStreamReader &)>;

    static const QString SceneTreeEntry;

    /// False (and a reason naming what is wrong) when the project cannot be loaded.
    bool check(qel::io::VyrTarFile *archive, QString *error);

    /// The scale mode the document's version asks for (0 or 1); valid after check().
    int scaleMode() const { return m_ScaleMode; }
    /// The project settings read by check().
    const QMap<QString, QVariant> &settings() const { return m_Settings; }

    /// Builds the elements, attaches them along the tree and reads the points. The scene is
    /// handed to element and point readers (points wait there for their elements). Element
    /// readers may throw; abort stops reading. False when aborted.
    bool load(qel::io::VyrTarFile *archive, qel::scene::Scene *scene, bool &abort, const Progress &progress = Progress(),
              const WindowReader &windows = WindowReader());

    /// The element with id 0 (the root), null when the project has none.
    ElementHandle root() const;
    const std::list<PointHandle> &points() const { return m_Points; }
    const std::map<unsigned int, ElementHandle> &elements() const { return m_Elements; }
    /// What check() found and load() leaves out, one sentence each for the user: an element
    /// whose id an earlier element of the document has (the first one is loaded), a tree
    /// item naming no element (passed over) and an element whose parent does not exist
    /// (it stays out of the scene with what hangs below it).
    const QStringList &leftOut() const { return m_LeftOut; }
    void clear();

private:
    struct Declared
    {
        QString type;
        QString name;
        bool known = false;
    };

    bool checkDocument(QXmlStreamReader &reader, qel::io::VyrTarFile *archive, QString *error);
    bool checkElements(QXmlStreamReader &reader, qel::io::VyrTarFile *archive, QString *error);
    bool checkModelEntry(const QString &entryName, qel::io::VyrTarFile *archive, QString *error);
    bool checkTree(QXmlStreamReader &reader, QString *error);
    bool checkParents(QString *error);

    bool readElements(QXmlStreamReader &reader, qel::io::VyrTarFile *archive, qel::scene::Scene *scene, bool &abort,
                      const Progress &progress);
    void readElement(QXmlStreamReader &reader, qel::io::VyrTarFile *archive, qel::scene::SceneElement *element,
                     qel::scene::Scene *scene, bool &abort);
    void attachTree();
    void readPoints(QXmlStreamReader &reader, qel::scene::Scene *scene);

    QByteArray m_Xml;
    int m_ScaleMode = 1;
    int m_DeclaredCount = 0;
    QMap<QString, QVariant> m_Settings;
    std::map<unsigned int, Declared> m_Declared;
    std::map<unsigned int, unsigned int> m_Parents; // child id -> parent id
    std::vector<std::pair<unsigned int, unsigned int>> m_TreeOrder; // the same, in document order
    std::map<unsigned int, ElementHandle> m_Elements;
    std::list<PointHandle> m_Points;
    QStringList m_LeftOut;
};

} // namespace project
} // namespace qel
