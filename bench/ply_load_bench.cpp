// Measures the PLY path of model loading on a generated mesh of about one million faces:
// the codec alone, reading through the reader plug-in (parse and mesh filling), the
// clean-up pipeline, and writing through the writer plug-in.
//
//   ply_load_bench [faces] [plug-in folder]

#include "kernel/branwick/Exporter.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/io/Importer.h"
#include "ostrel/io/Loader.h"
#include "vannet/ply/PlyReader.h"
#include "vannet/ply/PlyWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

/// A wavy height field of columns x rows vertices, two triangles per cell.
qel::io::ply::PlyMeshData makeSurface(int columns, int rows)
{
    qel::io::ply::PlyMeshData mesh;
    mesh.positions.reserve(std::size_t(columns) * rows * 3);
    mesh.vertexColors.reserve(std::size_t(columns) * rows * 4);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const double x = c * 0.05, y = r * 0.05;
            mesh.positions.insert(mesh.positions.end(), {x, y, 0.3 * std::sin(x) * std::cos(0.7 * y)});
            mesh.vertexColors.insert(mesh.vertexColors.end(), {230, 225, 210, 255});
        }
    }
    mesh.faces.reserve(std::size_t(columns - 1) * (rows - 1) * 6);
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            const std::uint32_t a = std::uint32_t(r * columns + c), b = a + std::uint32_t(columns);
            mesh.faces.insert(mesh.faces.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    return mesh;
}

double rate(double count, qint64 ms)
{
    return ms > 0 ? count / (double(ms) / 1000.0) / 1.0e6 : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const long long wantedFaces = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const QString pluginFolder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(QEL_IO_PLUGIN_DIR);

    // rows x columns cells of two triangles: 1000 x 500 cells make one million faces.
    const int cellsAcross = 500;
    const int cellsAlong = int((wantedFaces / 2 + cellsAcross - 1) / cellsAcross);
    QTemporaryDir dir;
    const QString input = dir.filePath("bench-input.ply");
    const QString output = dir.filePath("bench-output.ply");

    QElapsedTimer timer;
    {
        const qel::io::ply::PlyMeshData surface = makeSurface(cellsAcross + 1, cellsAlong + 1);
        qel::io::ply::PlyWriter writer;
        qel::io::ply::PlyWriter::Options options;
        options.comments = {"benchmark surface"};
        if (!writer.write(input, surface, options)) {
            std::fprintf(stderr, "%s\n", qPrintable(writer.errorString()));
            return 1;
        }
        std::printf("input: %zu vertices, %zu faces, %.1f MB\n", surface.vertexCount(), surface.faceCount(),
                    QFileInfo(input).size() / 1.0e6);
    }

    // The codec on its own: the first run pays for fresh memory, later ones show the parser.
    double faces = 0;
    for (int run = 1; run <= 3; ++run) {
        timer.start();
        qel::io::ply::PlyMeshData parsed;
        qel::io::ply::PlyReader reader;
        if (!reader.read(input, parsed)) {
            std::fprintf(stderr, "%s\n", qPrintable(reader.errorString()));
            return 1;
        }
        const qint64 codecMs = timer.elapsed();
        faces = double(parsed.faceCount());
        std::printf("codec parse, run %d:   %6lld ms  (%.1f M faces/s)\n", run, codecMs, rate(faces, codecMs));
    }

    // Through the reader plug-in: parse and fill up to 80 percent, then the clean-up.
    qel::io::scene::Importer *importer = qel::io::scene::Importer::getInstance();
    importer->setInformationSource([] { return nullptr; });
    importer->setPluginDirectory(pluginFolder);
    importer->refreshPlugins();
    std::unique_ptr<qel::io::scene::Loader> loader(importer->getLoader(input));
    if (!loader) {
        std::fprintf(stderr, "no PLY reader in %s\n", qPrintable(pluginFolder));
        return 1;
    }
    qint64 cleanupStart = -1;
    QObject::connect(loader.get(), &qel::io::scene::Loader::progressChanged, [&](int percent, const QString &) {
        if (percent >= 80 && cleanupStart < 0)
            cleanupStart = timer.elapsed();
    });
    timer.start();
    std::unique_ptr<qel::scene::MeshModel> model(loader->loadMesh(input));
    const qint64 loadMs = timer.elapsed();
    if (!model) {
        std::fprintf(stderr, "loading failed\n");
        return 1;
    }
    std::printf("parse + fill mesh:    %6lld ms  (%.1f M faces/s)\n", cleanupStart, rate(faces, cleanupStart));
    std::printf("clean-up pipeline:    %6lld ms\n", loadMs - cleanupStart);
    std::printf("load total:           %6lld ms  -> %d vertices, %d faces\n", loadMs, model->m_LoadedMesh.vn,
                model->m_LoadedMesh.fn);

    // Back out through the writer plug-in.
    qel::io::scene::Exporter *exporter = qel::io::scene::Exporter::getInstance();
    exporter->loadPlugins(pluginFolder);
    timer.start();
    QString error;
    if (!exporter->saveMesh(output, &model->m_LoadedMesh, QString(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 writeMs = timer.elapsed();
    std::printf("write:                %6lld ms  (%.1f M faces/s, %.1f MB)\n", writeMs, rate(faces, writeMs),
                QFileInfo(output).size() / 1.0e6);

    loader.reset();
    model.reset();
    qel::io::scene::Exporter::destroyInstance();
    delete importer;
    return 0;
}
