// Saves and loads a project of two 500,000-face models with face selections, picked
// points and savepoints, timed per phase, and runs gzip and gzip -d at the same level on
// the same archive bytes in the same run as the reference.
// Usage: project_bench [faces per model] [compression level]
#include "harrowby/ProjectSettings.h"
#include "harrowby/commands/Load.h"
#include "harrowby/commands/Save.h"
#include "harrowby/io/GzipMembers.h"
#include "harrowby/io/ProjectFile.h"
#include "harrowby/io/SceneTreeReader.h"
#include "harrowby/io/SceneTreeWriter.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Exception.h"
#include "kernel/util/io/VyrTarFile.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>

using namespace qel::scene;

namespace {

// Builds a triangulated height field on a square grid, so the real face count is 2 * side * side.
// For 500000 faces side is 500 and the count is exact, with 501 * 501 = 251001 vertices. For 1000
// faces side is cut from 22.36 to 22, which gives 968.
SceneVCGModel *jaw(long faces, double phase, const QString &name)
{
    const long side = long(std::sqrt(double(faces) / 2.0));
    auto *model = new MeshModel;
    CMeshO &m = model->m_LoadedMesh;
    // Vertices go in before anything refers to them: the loops below address them by the row-major
    // index y * (side + 1) + x, and addFace takes those same indices.
    m.addVertices(std::size_t((side + 1) * (side + 1)));
    // A bumpy surface whose coordinates carry full mantissas, as scanned ones do.
    for (long y = 0; y <= side; ++y)
        for (long x = 0; x <= side; ++x)
            m.vert[std::size_t(y * (side + 1) + x)].P() =
                Point3d(x * 0.05, y * 0.05, std::sin(x * 0.37 + phase) * std::cos(y * 0.23) * 1.7);
    m.reserveFaces(std::size_t(side * side * 2));
    for (long y = 0; y < side; ++y)
        for (long x = 0; x < side; ++x) {
            // a is a cell's corner at (x, y) and d the vertex one row further. With side 500, x =
            // 0 and y = 1, a is 501 and d is 1002. Both triangles share the diagonal from a to d +
            // 1 and run the same way round, so all faces point to the same side.
            const std::size_t a = std::size_t(y * (side + 1) + x), d = a + std::size_t(side + 1);
            m.addFace(a, a + 1, d + 1);
            m.addFace(a, d + 1, d);
        }
    // The box has to be emptied before points are added, or it would also cover whatever it held
    // earlier.
    m.bbox.SetNull();
    for (const CVertexO &v : m.vert)
        m.bbox.Add(v.cP());
    // Cleared only when vertices, faces and bounding box are complete, before the model is handed
    // to its scene element.
    model->m_Loading = false;
    auto *element = new SceneVCGModel(model, name);
    // Every tenth face by index is selected: 0, 10, 20 and so on, 50000 of 500000.
    std::vector<unsigned int> selection;
    for (unsigned int f = 0; f < m.face.size(); f += 10)
        selection.push_back(f);
    element->addFaceSelection(selection);
    return element;
}

// Reads nanoseconds because QElapsedTimer::elapsed() gives whole milliseconds only; the fraction
// matters for short phases. The timer keeps running.
double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs a shell line and returns its wall time in milliseconds (-1 on failure).
double timedShell(const QString &line)
{
    QElapsedTimer timer;
    timer.start();
    // Blocks until the shell has ended, so its start-up is part of the time. A shell that can't be
    // started, a crash and a non-zero exit status all end in -1, and a ratio divided by that comes
    // out negative.
    const int code = QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    return code == 0 ? ms(timer) : -1.0;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, since that is when Qt picks its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Holds every file of the run and deletes them when main returns, also on the early return
    // after a failed load. Being declared before the application, it is destroyed after it.
    QTemporaryDir dir;
    qputenv("QEL_SETTINGS_FILE", dir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    QApplication application(argc, argv);
    const long faces = argc > 1 ? std::atol(argv[1]) : 500000;
    // One level serves three users: the setting for the save command, the single-thread writer and
    // the gzip command line. They have to agree for the times to be comparable.
    const int level = argc > 2 ? std::atoi(argv[2]) : 9;
    qelSettings()->setValue(QStringLiteral("settings/compressionrate"), level);

    const qel::util::VyrPointer<Scene> scene = GlobalScene::get();
    // The phases 0.0 and 1.3 shift the sine along x, so the two models have equal counts but
    // different heights.
    SceneVCGModel *lower = jaw(faces, 0.0, QStringLiteral("lower jaw"));
    SceneVCGModel *upper = jaw(faces, 1.3, QStringLiteral("upper jaw"));
    scene->addElement(lower);
    scene->addElement(upper);
    // Even i goes to the lower model and odd i to the upper one, ten points each.
    for (int i = 0; i < 20; ++i)
        scene->addSelectedPoint(qel::math::Vector<double, 3>(i * 0.1, i * 0.2, 0.0), i % 2 ? upper : lower);
    auto *history = qel::history::HistoryHandler::getInstance();
    for (int i = 0; i < 2; ++i) {
        auto *savepoint = new qel::history::Savepoint(QStringLiteral("savepoint %1").arg(i));
        QByteArray block(4 << 20, 0);
        // The product wraps modulo 2^32 and its top byte is kept: k = 0 gives 0, k = 1 gives 158,
        // k = 2 gives 60. The block is thus the same on each run, and unlike a block of zeros it
        // doesn't shrink to almost nothing.
        for (int k = 0; k < block.size(); ++k)
            block[k] = char((k * 2654435761u) >> 24);
        savepoint->addData(QStringLiteral("probe"), block);
        history->addSavepoint(savepoint);
    }
    // Only the lower model's sizes are printed; the upper one is built from the same face count
    // and has the same.
    std::printf("scene: 2 models of %zu faces and %zu vertices, 20 points, 2 savepoints of 4 MiB; level %d; %d cores\n",
                lower->getMeshModel()->m_LoadedMesh.face.size(), lower->getMeshModel()->m_LoadedMesh.vert.size(), level,
                QThread::idealThreadCount());

    // Saving ------------------------------------------------------------------------------
    {
        // Element writing alone, into an archive that keeps nothing.
        QFile null(QStringLiteral("/dev/null"));
        null.open(QIODevice::WriteOnly);
        qel::io::VyrTarFile archive(&null);
        archive.open(QIODevice::WriteOnly);
        QByteArray xml;
        const bool abort = false;
        QElapsedTimer t;
        t.start();
        qel::project::SceneTreeWriter::write(*scene, &archive, abort, xml);
        // The time is taken before the archive is closed, so closing isn't counted.
        std::printf("save: scene tree and model entries (no compression, no disk)   %8.1f ms\n", ms(t));
        archive.close();
    }
    const QString file = dir.filePath(QStringLiteral("bench.qelproject"));
    // Lives outside the block because the ratio against gzip needs it after the reference has run.
    double saveAll = 0;
    {
        qel::commands::project::Save save(file, true);
        QElapsedTimer t;
        t.start();
        save.execute();
        // Read once into the variable, so that the printed time and the ratio rest on the same
        // number.
        saveAll = ms(t);
        std::printf("save: \"saveproject\" in all (gzip members on every core)        %8.1f ms  -> %lld bytes\n", saveAll,
                    QFileInfo(file).size());
    }

    // The same archive bytes for the reference.
    const QString tar = dir.filePath(QStringLiteral("bench.tar"));
    {
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        qel::project::GzipMembersReader reader(&in);
        reader.open(QIODevice::ReadOnly);
        // Closed at the end of this block, which flushes it; the readers of the tar file below
        // rely on its being complete.
        QFile out(tar);
        out.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, 0);
        // Ends on 0 (end of data) as well as on -1 (error). The last chunk is usually shorter than
        // the buffer, so n bytes are written and not the whole chunk.
        for (qint64 n; (n = reader.read(chunk.data(), chunk.size())) > 0;)
            out.write(chunk.constData(), n);
    }
    {
        // One thread, same level, same code: what the members gain by running in parallel.
        QFile in(tar);
        in.open(QIODevice::ReadOnly);
        // Read into memory before the timer starts, which keeps the disk read out of the
        // compression time.
        const QByteArray bytes = in.readAll();
        QFile out(dir.filePath(QStringLiteral("one-thread.gz")));
        out.open(QIODevice::WriteOnly);
        qel::project::GzipMembersWriter writer(&out, level, 1);
        writer.open(QIODevice::WriteOnly);
        QElapsedTimer t;
        t.start();
        writer.write(bytes);
        // Belongs to the measured work: the time is read only after it, in the printf below.
        writer.finish();
        std::printf("save: the archive's %lld bytes compressed on one thread          %8.1f ms\n",
                    (long long)bytes.size(), ms(t));
    }
    const QString gz = dir.filePath(QStringLiteral("reference.tar.gz"));
    // The first arg() fills %1 with the level, the second fills the two markers left, %2 and %3.
    // The quotes keep a path with spaces in one piece, and -c leaves the tar file in place.
    const double gzipTime = timedShell(QStringLiteral("gzip -%1 -c '%2' > '%3'").arg(level).arg(tar, gz));
    std::printf("reference: gzip -%d of the same archive bytes                   %8.1f ms  -> %lld bytes\n", level,
                gzipTime, QFileInfo(gz).size());
    // Below 1 the whole save command was faster than gzip alone on the finished archive bytes.
    std::printf("ratio save / gzip: %.2f\n", saveAll / gzipTime);

    // Loading -----------------------------------------------------------------------------
    double loadAll = 0;
    {
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        qel::project::GzipMembersReader reader(&in);
        QElapsedTimer t;
        // Started before open(), so whatever the reader does on opening counts as decompression.
        t.start();
        reader.open(QIODevice::ReadOnly);
        QByteArray chunk(64 * 1024, 0);
        qint64 total = 0;
        // The bytes are dropped and only counted, so no output file weighs on the time.
        for (qint64 n; (n = reader.read(chunk.data(), chunk.size())) > 0;)
            total += n;
        std::printf("load: decompress only (members in parallel), %lld bytes       %8.1f ms\n", (long long)total, ms(t));
    }
    {
        QElapsedTimer t;
        t.start();
        qel::project::ProjectFileReader reader;
        reader.open(file);
        std::printf("load: decompress, check and index the archive                 %8.1f ms\n", ms(t));
        // Restarted so that the check is timed apart from opening; it works on the archive held by
        // the reader, which must therefore stay alive in this block.
        t.restart();
        qel::project::SceneTreeReader tree;
        QString error;
        tree.check(reader.archive(), &error);
        std::printf("load: check scene tree, entries and settings                   %8.1f ms\n", ms(t));
    }
    {
        qel::commands::project::Load load;
        load.setParameters({file});
        QElapsedTimer t;
        t.start();
        // A failed load ends the run with exit status 1, before a ratio could be printed from a
        // time that means nothing.
        try {
            load.execute();
        } catch (const qel::Exception &e) {
            std::printf("load failed: %s\n", qPrintable(e.getMessage()));
            return 1;
        }
        loadAll = ms(t);
        std::printf("load: \"loadproject\" in all (check, models, topology, events)   %8.1f ms\n", loadAll);
    }
    // Unpacks what gzip itself wrote, not the project file, so gzip reads its own format at the
    // same level. Writing out.tar is part of the time.
    const double gunzipTime = timedShell(QStringLiteral("gzip -dc '%1' > '%2'").arg(gz, dir.filePath("out.tar")));
    std::printf("reference: gzip -d of the reference file                        %8.1f ms\n", gunzipTime);
    std::printf("ratio load / gzip -d: %.2f\n", loadAll / gunzipTime);
    return 0;
}
