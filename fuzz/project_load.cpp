// Fuzz target of the project reader: the bytes are taken as a project file (gzip members,
// tar archive, "scenetree.xml", model entries and "projectsettings.bin") and checked the
// way "loadproject" checks a file before it gives up the open scene.
#include "harrowby/ProjectSettings.h"
#include "harrowby/io/ProjectFile.h"
#include "harrowby/io/SceneTreeReader.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "project_load";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    (void)application;

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    // The settings entry on its own.
    QMap<QString, QVariant> settings;
    qel::project::ProjectSettings::deserialize(bytes, settings);

    // The whole project file.
    QBuffer device;
    device.setData(bytes);
    qel::project::ProjectFileReader reader;
    if (!reader.open(&device))
        return 0;
    qel::io::VyrTarFile *archive = reader.archive();
    qel::project::SceneTreeReader tree;
    QString error;
    tree.check(archive, &error);
    return 0;
}
