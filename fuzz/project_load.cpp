// The project reader from arbitrary bytes, taken as a project file (gzip members, tar
// archive, "scenetree.xml", model entries, "projectsettings.bin") and checked the way
// "loadproject" checks a file before it gives up the open scene. A file that passes the
// check must then read without a failure: the open scene is already gone by then.
#include "fuzz/FuzzSupport.h"
#include "harrowby/ProjectSettings.h"
#include "harrowby/io/ProjectFile.h"
#include "harrowby/io/SceneTreeReader.h"
#include "kernel/util/Exception.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    // The settings entry on its own.
    QMap<QString, QVariant> settings;
    qel::project::ProjectSettings::deserialize(bytes, settings);

    QBuffer device;
    device.setData(bytes);
    qel::project::ProjectFileReader reader;
    if (!reader.open(&device))
        return 0;
    qel::project::SceneTreeReader tree;
    QString error;
    if (!tree.check(reader.archive(), &error))
        return 0;
    bool abort = false;
    try {
        tree.load(reader.archive(), nullptr, abort);
    } catch (const qel::Exception &e) {
        fuzz::broken(QStringLiteral("a checked project failed to load: ") + e.getMessage());
    }
    return 0;
}
