#pragma once

#include "harrowby/HarrowbyExport.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace io {
class VyrTarFile;
}
namespace scene {
class Scene;
}
namespace project {

/// Writes the "scenetree.xml" document of a scene: the elements (each element's saveTo
/// may add its own entries to the archive while it is written), the tree, the selected
/// points and the scene windows.
class HARROWBY_EXPORT SceneTreeWriter
{
public:
    /// Called with a progress value (0 to 50) and a text while elements are written.
    using Progress = std::function<void(int, const QString &)>;

    /// Writes the "window" elements of the open scene windows into "scenewindows".
    using WindowWriter = std::function<void(QXmlStreamWriter &)>;

    enum class Result { Written, Aborted, Failed };

    /// Fills xml; on Failed the reason goes to error. The abort flag is polled between
    /// elements and handed to every element writer.
    static Result write(qel::scene::Scene &scene, qel::io::VyrTarFile *archive, const bool &abort,
                        QByteArray &xml, QString *error = nullptr, const Progress &progress = Progress(),
                        const WindowWriter &windows = WindowWriter());

    /// The "infos.xml" document of this program.
    static QByteArray programInformation();
};

} // namespace project
} // namespace qel
