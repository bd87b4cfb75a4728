// Measures the PLY path of model loading on a generated mesh of about one million faces:
// the codec alone, reading through the reader plug-in (parse and mesh filling), the
// clean-up pipeline step by step, and writing through the writer plug-in. Beside it, in
// the same run, the floor: the same file read with one plain read() into fresh memory,
// and assimp's read of the same file (when built with it). Each is run cold (the file
// dropped from the page cache and the memory freed before handed back, the same for
// every cold run) and warm, with the peak resident memory of the step;
// every figure is printed as a ratio to these references as well.
//
//   ply_load_bench [faces] [plug-in folder]
//   ply_load_bench file PATH [rounds] [plug-in folder]
//
// The second form loads the given file a few times (2 by default) in this fresh process,
// the model freed between loads, and prints the process's own peak resident memory
// (VmHWM, never reset) after each load, counted from the resident memory before the first:
// what a program that loads the file sees, with nothing run before it.

#include "bench/ProcStatus.h"
#include "kernel/branwick/Exporter.h"
#include "kernel/util/HugePages.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/io/Importer.h"
#include "ostrel/io/Loader.h"
#include "vannet/ply/PlyReader.h"
#include "vannet/ply/PlyWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef QEL_BENCH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using bench::resetPeak;
using bench::statusBytes;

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

double mib(long long bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

/// Drops the file's pages from the page cache, so the next read comes from the disk.
void dropFromCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

/// Seconds of quiet before a cold run (QEL_BENCH_SETTLE overrides).
int settleSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QEL_BENCH_SETTLE", &ok);
    return ok && seconds >= 0 ? seconds : 8;
}

/// Cold pairs in all, an assimp read and a load each, the first one included
/// (QEL_BENCH_COLD_ROUNDS overrides).
int coldRounds()
{
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("QEL_BENCH_COLD_ROUNDS", &ok);
    return ok && rounds >= 1 ? rounds : 3;
}

/// Puts every cold run into the same state: the file out of the page cache, the memory
/// earlier steps freed handed back to the system, and a few seconds of quiet, in which a
/// virtual machine's host takes freed memory back as well (its first touch then costs the
/// host's work too, as in a program's first load). Without the pause a run after a
/// memory-hungry step would find its memory still backed and look faster than one before.
void coldStart(const QString &path)
{
    ::malloc_trim(0);
    dropFromCache(path);
    ::sleep(unsigned(settleSeconds()));
}

/// The floor of any loader: the whole file read with plain read() calls into memory the
/// process has never touched. Returns false if the file could not be read whole.
bool plainRead(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        return false;
    }
    const std::size_t size = std::size_t(info.st_size);
    void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, static_cast<char *>(memory) + done, size - done);
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    ::munmap(memory, size);
    ::close(fd);
    return done == size;
}

struct Measure
{
    qint64 ms = 0;
    long long peakBytes = 0; ///< peak resident memory above the process's resident memory at start-up
};

/// Resident memory at the start of the step being measured (after freed memory went
/// back to the system); peaks are counted from here, so libraries and plug-ins loaded
/// by an earlier step do not count against this one.
long long s_BaseBytes = 0;

template <typename Fn>
Measure measure(Fn &&fn)
{
    // Memory an earlier step freed goes back to the system first, so that what one
    // reader left in the heap does not count against the next.
    ::malloc_trim(0);
    s_BaseBytes = statusBytes("VmRSS");
    resetPeak();
    const long long before = s_BaseBytes;
    QElapsedTimer timer;
    timer.start();
    fn();
    Measure m;
    m.ms = timer.elapsed();
    m.peakBytes = std::max(0LL, statusBytes("VmHWM") - before);
    return m;
}

const int WarmRuns = 5;

/// The bytes the loaded mesh's own arrays hold: vertices, faces, both adjacencies.
std::vector<std::size_t> meshArraysOf(const qel::scene::CMeshO &m)
{
    return {m.vert.capacity() * sizeof(qel::scene::CVertexO), m.face.capacity() * sizeof(qel::scene::CFaceO),
            m.hasFFAdjacency() ? 16 * m.face.size() : 0, m.hasVFAdjacency() ? 16 * m.face.size() : 0};
}

double sumOf(const std::vector<std::size_t> &bytes)
{
    double sum = 0;
    for (std::size_t b : bytes)
        sum += double(b);
    return sum;
}

/// The importer with the reader plug-ins of the folder, and a loader for the file from it
/// (null, said on stderr, when no plug-in reads it).
std::unique_ptr<qel::io::scene::Loader> loaderFor(const QString &path, const QString &pluginFolder)
{
    qel::io::scene::Importer *importer = qel::io::scene::Importer::getInstance();
    importer->setInformationSource([] { return nullptr; });
    importer->setPluginDirectory(pluginFolder);
    importer->refreshPlugins();
    std::unique_ptr<qel::io::scene::Loader> loader(importer->getLoader(path));
    if (!loader)
        std::fprintf(stderr, "no reader for %s in %s\n", qPrintable(path), qPrintable(pluginFolder));
    return loader;
}

/// The "file" form (see the top of this file).
int loadFileInFreshProcess(const QString &path, int rounds, const QString &pluginFolder)
{
    const long long start = statusBytes("VmRSS");
    std::unique_ptr<qel::io::scene::Loader> loader = loaderFor(path, pluginFolder);
    if (!loader)
        return 1;
    const double fileBytes = double(QFileInfo(path).size());
    const long long before = statusBytes("VmRSS");
    std::printf("%s: %.1f MB; resident before the first load %.0f MiB (%.0f MiB at start, the rest the "
                "plug-ins)\n",
                qPrintable(path), fileBytes / 1.0e6, mib(before), mib(start));
    for (int round = 1; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<qel::scene::MeshModel> model(loader->loadMesh(path));
        const qint64 ms = timer.elapsed();
        if (!model) {
            std::fprintf(stderr, "loading failed\n");
            return 1;
        }
        const double arrays = sumOf(meshArraysOf(model->m_LoadedMesh));
        const long long peak = statusBytes("VmHWM") - before;
        std::printf("load %d: %lld ms; process peak %.0f MiB above the resident memory before the first load "
                    "= %.2fx the mesh's own arrays (%.0f MiB) = %.1fx the file; resident after it %.0f MiB\n",
                    round, ms, mib(peak), double(peak) / arrays, mib(arrays), double(peak) / fileBytes,
                    mib(statusBytes("VmRSS") - before));
    }
    loader.reset();
    delete qel::io::scene::Importer::getInstance();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "file") == 0)
        return loadFileInFreshProcess(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::max(1, std::atoi(argv[3])) : 2,
                                      argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral(QEL_IO_PLUGIN_DIR));
    const long long wantedFaces = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const QString pluginFolder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(QEL_IO_PLUGIN_DIR);

    // rows x columns cells of two triangles: 1000 x 500 cells make one million faces.
    const int cellsAcross = 500;
    const int cellsAlong = int((wantedFaces / 2 + cellsAcross - 1) / cellsAcross);
    QTemporaryDir dir;
    const QString input = dir.filePath("bench-input.ply");
    const QString output = dir.filePath("bench-output.ply");

    s_BaseBytes = statusBytes("VmRSS");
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
        std::printf("cold runs: the file dropped from the page cache, freed memory handed back, %d s of quiet "
                    "first (QEL_BENCH_SETTLE)\n",
                    settleSeconds());
    }

    // The codec on its own: the first run pays for fresh memory, later ones show the parser.
    double faces = 0;
    std::vector<qint64> codecTimes;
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
        codecTimes.push_back(codecMs);
    }

    const double fileBytes = double(QFileInfo(input).size());

    // The floor: one plain read() of the file into fresh memory, cold and warm.
    Measure readCold, readWarm;
    coldStart(input);
    readCold = measure([&] { plainRead(input); });
    std::vector<qint64> readTimes;
    for (int run = 0; run < WarmRuns; ++run)
        readTimes.push_back(measure([&] { plainRead(input); }).ms);
    std::sort(readTimes.begin(), readTimes.end());
    readWarm.ms = readTimes[readTimes.size() / 2];
    std::printf("plain read, cold / warm (median of %d): %lld ms / %lld ms\n", WarmRuns, readCold.ms,
                readWarm.ms);
    for (std::size_t run = 0; run < codecTimes.size(); ++run)
        std::printf("codec parse, run %zu:   %6lld ms  (%.1f M faces/s) = %.1fx the warm plain read\n", run + 1,
                    codecTimes[run], rate(faces, codecTimes[run]),
                    readWarm.ms > 0 ? double(codecTimes[run]) / readWarm.ms : 0.0);

    // The mesh library's read: the file into its scene, fresh importer each time.
    Measure libCold, libWarm;
#ifdef QEL_BENCH_ASSIMP
    auto libraryRead = [&] {
        Assimp::Importer reader;
        const aiScene *scene = reader.ReadFile(QFile::encodeName(input).constData(), 0);
        if (!scene || scene->mNumMeshes == 0 || scene->mMeshes[0]->mNumFaces == 0)
            std::fprintf(stderr, "assimp: %s\n", reader.GetErrorString());
    };
    coldStart(input);
    libCold = measure(libraryRead);
    std::vector<qint64> libTimes;
    for (int run = 0; run < WarmRuns; ++run) {
        const Measure m = measure(libraryRead);
        libTimes.push_back(m.ms);
        libWarm.peakBytes = std::max(libWarm.peakBytes, m.peakBytes);
    }
    std::sort(libTimes.begin(), libTimes.end());
    libWarm.ms = libTimes[libTimes.size() / 2];
    std::printf("assimp read, cold / warm (median of %d): %lld ms / %lld ms = %.1fx / %.1fx the plain read; "
                "peak %.1fx the file\n",
                WarmRuns, libCold.ms, libWarm.ms, readCold.ms > 0 ? double(libCold.ms) / readCold.ms : 0.0,
                readWarm.ms > 0 ? double(libWarm.ms) / readWarm.ms : 0.0, libWarm.peakBytes / fileBytes);
#else
    std::printf("assimp read: not built (libassimp-dev missing)\n");
#endif

    // Through the reader plug-in: parse and fill up to 80 percent, then the clean-up step
    // by step (the progress texts name the steps).
    std::unique_ptr<qel::io::scene::Loader> loader = loaderFor(input, pluginFolder);
    if (!loader)
        return 1;
    struct Step
    {
        QString text;
        qint64 at;
        long long peakBytes; ///< peak resident memory of the load up to the step's start
    };
    std::vector<Step> steps;
    QObject::connect(loader.get(), &qel::io::scene::Loader::progressChanged, [&](int percent, const QString &text) {
        if (percent >= 80 && (steps.empty() || steps.back().text != text))
            steps.push_back({text, timer.elapsed(), statusBytes("VmHWM") - s_BaseBytes});
    });
    std::unique_ptr<qel::scene::MeshModel> model;
    auto loadOnce = [&]() -> Measure {
        model.reset();
        steps.clear();
        return measure([&] {
            timer.start();
            model.reset(loader->loadMesh(input));
            steps.push_back({QStringLiteral("end"), timer.elapsed(), statusBytes("VmHWM") - s_BaseBytes});
        });
    };
    coldStart(input);
    const Measure loadCold = loadOnce();
    const std::vector<Step> coldSteps = steps;
    if (!model) {
        std::fprintf(stderr, "loading failed\n");
        return 1;
    }
    // The floor of a cold load on this machine: the loaded mesh's own arrays (the same
    // byte counts) mapped in, in the cold load's state, with the huge-page blocks, hint and
    // parallel touch the load uses; nothing else.
    const qel::scene::CMeshO &loaded = model->m_LoadedMesh;
    const std::vector<std::size_t> meshArrays = meshArraysOf(loaded);
    const int loadedVertices = loaded.vn, loadedFaces = loaded.fn;
    model.reset();
    coldStart(input);
    const Measure floorCold = measure([&] {
        for (std::size_t bytes : meshArrays) {
            qel::util::LargeBlock<char> block(bytes);
            qel::util::touchInParallel(block.get(), bytes);
        }
    });
    std::vector<qint64> loadTimes;
    long long warmPeak = 0;
    for (int run = 0; run < WarmRuns; ++run) {
        const Measure m = loadOnce();
        loadTimes.push_back(m.ms);
        warmPeak = std::max(warmPeak, m.peakBytes);
    }
    std::sort(loadTimes.begin(), loadTimes.end());
    const qint64 loadWarm = loadTimes[loadTimes.size() / 2];

    // Steps of the cold and of the last warm run.
    const std::vector<Step> warmSteps = steps;
    // Steps as ratios to the plain read of the same state (cold or warm), and peaks as
    // multiples of the file.
    std::printf("%-34s %8s %8s  %13s  %s\n", "step", "cold", "warm", "x read c / w", "peak by its end (warm)");
    auto ratio = [](qint64 part, qint64 whole) { return whole > 0 ? double(part) / double(whole) : 0.0; };
    auto row = [&](const QString &text, qint64 cold, qint64 warm, long long peak) {
        std::printf("  %-32s %5lld ms %5lld ms  %5.1f / %5.1f  %4.0f MiB = %.1fx the file\n", qPrintable(text), cold,
                    warm, ratio(cold, readCold.ms), ratio(warm, readWarm.ms), mib(peak), peak / fileBytes);
    };
    const qint64 coldCleanup = coldSteps.size() > 1 ? coldSteps.front().at : 0;
    const qint64 warmCleanup = warmSteps.size() > 1 ? warmSteps.front().at : 0;
    row(QStringLiteral("parse + fill mesh"), coldCleanup, warmCleanup, warmSteps.front().peakBytes);
    for (std::size_t i = 0; i + 1 < warmSteps.size() && i + 1 < coldSteps.size(); ++i)
        row(warmSteps[i].text, coldSteps[i + 1].at - coldSteps[i].at, warmSteps[i + 1].at - warmSteps[i].at,
            warmSteps[i + 1].peakBytes);
    row(QStringLiteral("clean-up pipeline"), coldSteps.back().at - coldCleanup, warmSteps.back().at - warmCleanup,
        warmSteps.back().peakBytes);
    std::printf("load, cold:           %6lld ms  = %.1fx the plain read; peak %.0f MiB = %.1fx the file\n",
                loadCold.ms, readCold.ms > 0 ? double(loadCold.ms) / readCold.ms : 0.0, mib(loadCold.peakBytes),
                loadCold.peakBytes / fileBytes);
    std::printf("load, warm (median of %d): %lld ms = %.1fx the plain read; peak %.0f MiB = %.1fx the file\n",
                WarmRuns, loadWarm, readWarm.ms > 0 ? double(loadWarm) / readWarm.ms : 0.0, mib(warmPeak),
                warmPeak / fileBytes);
    if (libWarm.ms > 0)
        std::printf("load / assimp read: cold %.2fx, warm %.2fx; peak %.2fx assimp's\n", ratio(loadCold.ms, libCold.ms),
                    ratio(loadWarm, libWarm.ms), libWarm.peakBytes > 0 ? double(warmPeak) / libWarm.peakBytes : 0.0);
    // What the loaded mesh itself holds: the floor of any peak.
    const double meshBytes = sumOf(meshArrays);
    std::printf("floor, cold: the mesh's own arrays (%.0f MiB) mapped in: %lld ms = %.2fx assimp's cold read, "
                "%.2fx the cold load\n",
                mib(meshBytes), floorCold.ms, ratio(floorCold.ms, libCold.ms), ratio(floorCold.ms, loadCold.ms));
    std::printf("  -> %d vertices, %d faces; the mesh's arrays (vertices %zu B, faces %zu B, adjacency 2 x 16 B "
                "a face) %.0f MiB = %.1fx the file\n",
                loadedVertices, loadedFaces, sizeof(qel::scene::CVertexO), sizeof(qel::scene::CFaceO), mib(meshBytes),
                meshBytes / fileBytes);

#ifdef QEL_BENCH_ASSIMP
    // More cold pairs, each an assimp read and a load in turn. They are not like the first:
    // this virtual machine's host takes back memory a program has not used yet, but here it
    // still backed the huge pages a load gave back after 30 s of quiet, so a later load in
    // the same program maps its arrays in about as fast as a warm one. The first
    // cold load is a program's first load; the later ones show a program that loaded before.
    std::vector<double> laterRatios;
    for (int round = 2; round <= coldRounds(); ++round) {
        coldStart(input);
        const qint64 lib = measure(libraryRead).ms;
        coldStart(input);
        const qint64 load = loadOnce().ms;
        laterRatios.push_back(ratio(load, lib));
        std::printf("cold pair %d: load %lld ms, assimp read %lld ms = %.2fx\n", round, load, lib,
                    laterRatios.back());
    }
    if (!laterRatios.empty()) {
        std::sort(laterRatios.begin(), laterRatios.end());
        std::printf("load / assimp read, cold: the program's first load %.2fx; later loads in the same program, "
                    "median of %zu: %.2fx (%.2f-%.2fx)\n",
                    ratio(loadCold.ms, libCold.ms), laterRatios.size(), laterRatios[laterRatios.size() / 2],
                    laterRatios.front(), laterRatios.back());
    }
#endif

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
    std::printf("write:                %6lld ms  (%.1f M faces/s, %.1f MB) = %.1fx the warm plain read\n", writeMs,
                rate(faces, writeMs), QFileInfo(output).size() / 1.0e6, ratio(writeMs, readWarm.ms));

    loader.reset();
    model.reset();
    qel::io::scene::Exporter::destroyInstance();
    delete qel::io::scene::Importer::getInstance();
    return 0;
}
