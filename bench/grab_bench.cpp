// Times the image grab and the video encoders.
//
// Grab: a picture 10,000 pixels wide of a 1,000,000-face model (the view's aspect 4:3),
// time and peak memory, beside the sum of the bare render and read-back of the same tiles
// (the floor of any tiled grab); the scan-line tile copy beside the pixel-by-pixel copy.
// Encoding: 1280 × 720 frames to MP4, AVI and MKV through the FFmpeg plug-in, beside the
// ffmpeg program encoding the same raw frames with the same settings.
//
// Recording ("record" as first argument): clock-paced recordings of a 200,000-face scene
// at 1280 × 720 and 1920 × 1080 into MP4 for some seconds: frames achieved against the
// 40 ms pace and peak memory while chunks queue, beside a plain loop that renders and
// reads back the same frames under the same scene locks without encoding (its time per
// frame is the data lock's hold time per recorded frame).
//
// Needs a display (run it under xvfb-run) and the ffmpeg program.
//   grab_bench [faces] [width] [frames] [runs]
//   grab_bench record [faces] [seconds] [chunk MB]

#include "bench/BumpyGrid.h"
#include "bench/ProcStatus.h"
#include "kernel/util/HugePages.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/render/SceneDrawer.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneLocker.h"
#include "snelling/render/FrameRenderer.h"
#include "snelling/render/OffscreenGLContext.h"
#include "snelling/render/TileLayout.h"
#include "snelling/render/TiledSceneRenderer.h"
#include "snelling/video/Encoder.h"
#include "snelling/video/VideoEncoder.h"
#include "snelling/video/VideoHandler.h"
#include "snelling/video/VideoSettings.h"
#include "kernel/main/app/Overseer.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace qel::scene;
using qel::grab::render::Tile;
using qel::grab::render::TileLayout;
using qel::grab::render::TiledSceneRenderer;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The floor of a tiled grab: every tile drawn and read back as the grab does, with no
/// picture to put it in. Milliseconds.
double bareTiles(const qel::util::VyrPointer<Scene> &scene, int width, int height, const SceneDrawer::Matrix &camera)
{
    qel::grab::render::OffscreenGLContext context;
    if (!context.create() || !context.makeCurrent())
        return -1.0;
    const TileLayout layout(width, height, TiledSceneRenderer::MaxTileSize, SceneDrawer::ZNEAR);
    SceneDrawer drawer(scene);
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    const auto start = Clock::now();
    for (int i = 0; i < layout.count(); ++i) {
        const Tile tile = layout.tile(i);
        if (!fbo || fbo->width() != tile.width || fbo->height() != tile.height)
            fbo = std::make_unique<QOpenGLFramebufferObject>(tile.width, tile.height,
                                                             QOpenGLFramebufferObject::CombinedDepthStencil,
                                                             GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8));
        fbo->bind();
        TiledSceneRenderer::drawTile(drawer, scene->getRootNode().get(), tile, camera);
        const QImage image = fbo->toImage();
        fbo->release();
        if (image.isNull())
            return -1.0;
    }
    const double elapsed = msSince(start);
    context.doneCurrent();
    return elapsed;
}

/// The pixel-by-pixel copy of a tile, as a plain reading of the design has it: every
/// position tested, a column ended where it leaves the picture.
void copyPixels(const QImage &tile, QImage &target, int x0, int y0)
{
    for (int x = 0; x < tile.width(); ++x)
        for (int y = 0; y < tile.height(); ++y) {
            if (!target.valid(x0 + x, y0 + y))
                break;
            target.setPixel(x0 + x, y0 + y, tile.pixel(x, y));
        }
}

void grabFigures(QApplication &app, long faces, int width, int runs)
{
    qel::util::VyrPointer<Scene> scene = qel::gui::Viewer::getInstance()->getGlobalScene();
    // A shown view makes the shared context, so that every grab draws the display list
    // the first one compiled, as in the program.
    qel::gui::ScenePanel panel(scene, nullptr);
    panel.resize(800, 600);
    panel.show();
    app.processEvents();
    panel.grabFramebuffer();
    auto *model = new SceneVCGModel(bench::bumpyGrid(faces), QStringLiteral("Grid"));
    scene->addElement(model);
    panel.grabFramebuffer(); // compiles the list in the view, as a user's view would have
    const int height = int(double(width) * 600.0 / 800.0);
    const SceneDrawer::Matrix camera = panel.getScaledTransformMatrix();
    const TileLayout layout(width, height, TiledSceneRenderer::MaxTileSize, SceneDrawer::ZNEAR);
    std::printf("grab: %ld faces, %d x %d picture, %d tiles of 512\n", long(model->getMeshModel()->m_LoadedMesh.fn),
                width, height, layout.count());

    std::vector<double> grabs, bare;
    long long peak = 0;
    for (int run = 0; run < runs; ++run) {
        const long long before = bench::statusBytes("VmRSS");
        bench::resetPeak();
        auto start = Clock::now();
        QImage picture(width, height, QImage::Format_ARGB32);
        TiledSceneRenderer renderer(scene);
        if (!renderer.render(picture, camera)) {
            std::printf("the grab failed\n");
            return;
        }
        grabs.push_back(msSince(start));
        peak = std::max(peak, bench::statusBytes("VmHWM") - before);
        picture = QImage();
        bare.push_back(bareTiles(scene, width, height, camera));
    }
    const double ours = median(grabs);
    const double floor = median(bare);
    std::printf("grab (picture made, cleared, tiles drawn, read back, copied): %.0f ms (runs %.0f to %.0f)\n", ours,
                *std::min_element(grabs.begin(), grabs.end()), *std::max_element(grabs.begin(), grabs.end()));
    std::printf("bare tiles (drawn and read back only): %.0f ms (runs %.0f to %.0f)\n", floor,
                *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    std::printf("ratio grab / bare tiles: %.2f; peak memory above the start: %.0f MiB (the picture is %.0f MiB)\n",
                ours / floor, double(peak) / 1048576.0, double(width) * height * 4 / 1048576.0);

    // Where the rest goes: the render context, and the picture's memory touched first.
    std::vector<double> contexts, touches, hugeTouches;
    for (int run = 0; run < runs; ++run) {
        auto begin = Clock::now();
        {
            qel::grab::render::OffscreenGLContext context;
            context.create();
            context.makeCurrent();
            context.doneCurrent();
        }
        contexts.push_back(msSince(begin));
        begin = Clock::now();
        {
            QImage picture(width, height, QImage::Format_ARGB32);
            std::memset(picture.bits(), 0, std::size_t(picture.sizeInBytes()));
        }
        touches.push_back(msSince(begin));
        begin = Clock::now();
        {
            QImage picture(width, height, QImage::Format_ARGB32);
            qel::util::adviseHugePages(picture.bits(), std::size_t(picture.sizeInBytes()));
            std::memset(picture.bits(), 0, std::size_t(picture.sizeInBytes()));
        }
        hugeTouches.push_back(msSince(begin));
    }
    std::printf("render context made and released: %.0f ms; picture memory first touched: %.0f ms (%.0f ms with "
                "the huge-page hint)\n",
                median(contexts), median(touches), median(hugeTouches));

    // The copies alone, of one full-sized tile read back, into a picture already in
    // memory: ours from the rows glReadPixels gives, the pixel copy from the image
    // QOpenGLFramebufferObject::toImage gives.
    QImage tile(512, 512, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            tile.setPixel(x, y, qPremultiply(qRgba(x & 255, y & 255, (x + y) & 255, (x * y) & 255)));
    const QImage mirrored = tile.mirrored();
    std::vector<quint32> rows(512 * 512);
    std::memcpy(rows.data(), mirrored.constBits(), rows.size() * 4);
    QImage target(width, height, QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    const int copies = std::min(layout.count(), 40);
    auto start = Clock::now();
    for (int i = 0; i < copies; ++i)
        TiledSceneRenderer::copyRows(rows.data(), 512, 512, target, layout.tile(i).pictureX, layout.tile(i).pictureY);
    const double lines = msSince(start) / copies;
    start = Clock::now();
    for (int i = 0; i < copies; ++i)
        copyPixels(tile, target, layout.tile(i).pictureX, layout.tile(i).pictureY);
    const double pixels = msSince(start) / copies;
    std::printf("copy of a 512 x 512 tile: scan lines %.2f ms, pixel by pixel %.2f ms (%.0f x); for the picture "
                "%.0f ms against %.0f ms\n",
                lines, pixels, pixels / lines, lines * layout.count(), pixels * layout.count());
    panel.hide();
}

QByteArray rawFrames(int width, int height, int frames)
{
    QByteArray bytes(qsizetype(width) * height * 4 * frames, Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(bytes.data());
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // A moving, shaded pattern with some detail, as a scene view has.
                const double r = std::hypot(x - width / 2.0 - 4.0 * f, y - height / 2.0);
                *p++ = uchar(127.5 + 127.5 * std::sin(r * 0.05));
                *p++ = uchar((x + 2 * f) & 255);
                *p++ = uchar((y * 3 + x / 7) & 255);
                *p++ = 255;
            }
    return bytes;
}

void encodingFigures(int frames, int runs)
{
    constexpr int Width = 1280, Height = 720, Fps = 25, Kbps = 1200;
    const qint64 frameBytes = qint64(Width) * Height * 4;
    const int framesPerChunk = int(50000000 / frameBytes); // the default chunk limit of 50 MB
    QTemporaryDir dir;
    const QByteArray raw = rawFrames(Width, Height, frames);
    const QString rawPath = dir.filePath(QStringLiteral("frames.raw"));
    {
        QFile file(rawPath);
        file.open(QIODevice::WriteOnly);
        file.write(raw);
    }
    qel::grab::video::VideoEncoder *host = qel::grab::video::VideoEncoder::getInstance();
    host->refreshPlugins(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/plugins/video"));
    std::printf("encoding: %d frames of %d x %d at %d fps, %d kbps, chunks of %d frames\n", frames, Width, Height, Fps,
                Kbps, framesPerChunk);

    struct Format
    {
        const char *suffix;
        QStringList ffmpeg;
    };
    const std::vector<Format> formats = {
        {"mp4", {"-c:v", "libx264", "-b:v", QStringLiteral("%1k").arg(Kbps), "-pix_fmt", "yuv420p"}},
        {"avi", {"-c:v", "mpeg4", "-b:v", QStringLiteral("%1k").arg(Kbps), "-pix_fmt", "yuv420p"}},
        {"mkv", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}},
    };
    for (const Format &format : formats) {
        std::vector<double> ours, theirs;
        for (int run = 0; run < runs; ++run) {
            // Ours: the chunks are made before the clock starts (the grabber fills them
            // while it records); from the first chunk to the completed file.
            std::vector<QIODevice *> chunks;
            for (int f = 0; f < frames; f += framesPerChunk) {
                auto *buffer = new QBuffer();
                buffer->open(QIODevice::ReadWrite);
                buffer->write(raw.constData() + f * frameBytes, std::min(framesPerChunk, frames - f) * frameBytes);
                chunks.push_back(buffer);
            }
            const QString path = dir.filePath(QStringLiteral("ours.%1").arg(QString::fromLatin1(format.suffix)));
            std::unique_ptr<qel::grab::video::Encoder> encoder(host->getEncoder(path));
            if (!encoder || !encoder->setOutputParameters(path, Width, Height, Fps, Kbps * 1000)) {
                std::printf("no %s encoder\n", format.suffix);
                return;
            }
            auto start = Clock::now();
            for (std::size_t i = 0; i < chunks.size(); ++i)
                encoder->encodeVideoChunk(chunks[i], i + 1 == chunks.size());
            encoder->waitForFinish();
            ours.push_back(msSince(start));

            const QString theirPath = dir.filePath(QStringLiteral("theirs.%1").arg(QString::fromLatin1(format.suffix)));
            QStringList arguments{"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                  QStringLiteral("%1x%2").arg(Width).arg(Height), "-r", QString::number(Fps), "-i",
                                  rawPath};
            arguments << format.ffmpeg << theirPath;
            QProcess ffmpeg;
            start = Clock::now();
            ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
            ffmpeg.waitForFinished(-1);
            theirs.push_back(msSince(start));
            if (run == 0)
                std::printf("  %s: ours %lld bytes, ffmpeg's %lld bytes\n", format.suffix,
                            static_cast<long long>(QFile(path).size()), static_cast<long long>(QFile(theirPath).size()));
        }
        std::printf("  %s: ours %.0f ms (runs %.0f to %.0f), ffmpeg program %.0f ms (runs %.0f to %.0f), ratio %.2f\n",
                    format.suffix, median(ours), *std::min_element(ours.begin(), ours.end()),
                    *std::max_element(ours.begin(), ours.end()), median(theirs),
                    *std::min_element(theirs.begin(), theirs.end()), *std::max_element(theirs.begin(), theirs.end()),
                    median(ours) / median(theirs));
    }
    qel::grab::video::VideoEncoder::destroyInstance();
}

/// Renders and reads back frames of width × height in a loop under the scene's locks, as
/// a recording does, without chunks or encoding. Milliseconds per frame (median of frames).
double plainFrames(const qel::util::VyrPointer<Scene> &scene, int width, int height, const SceneDrawer::Matrix &camera,
                   int frames)
{
    qel::grab::render::FrameRenderer renderer(scene);
    if (!renderer.create() || !renderer.createFramebuffer(width, height))
        return -1.0;
    QBuffer sink;
    sink.open(QIODevice::ReadWrite);
    std::vector<double> times;
    for (int f = 0; f < frames; ++f) {
        sink.seek(0);
        const auto start = Clock::now();
        {
            SceneLocker lock(scene, SceneLocker::ALL);
            if (!renderer.renderFrame(camera, sink))
                return -1.0;
        }
        times.push_back(msSince(start));
    }
    return median(times);
}

void recordingFigures(QApplication &app, long faces, int seconds, int chunkMB)
{
    qelSettings()->setValue(qel::grab::video::VideoSettings::TempFileSizeKey, chunkMB);
    qel::grab::video::VideoEncoder::getInstance()->refreshPlugins(QCoreApplication::applicationDirPath()
                                                                  + QStringLiteral("/../bin/plugins/video"));
    qel::util::VyrPointer<Scene> scene = qel::gui::Viewer::getInstance()->getGlobalScene();
    qel::gui::ScenePanel panel(scene, nullptr);
    panel.resize(800, 600);
    panel.show();
    app.processEvents();
    auto *model = new SceneVCGModel(bench::bumpyGrid(faces), QStringLiteral("Grid"));
    scene->addElement(model);
    panel.grabFramebuffer();
    const SceneDrawer::Matrix camera = panel.getScaledTransformMatrix();
    std::printf("recording: %ld faces, %d s clock-paced (40 ms pace) into MP4, chunks of %d MB\n",
                long(model->getMeshModel()->m_LoadedMesh.fn), seconds, chunkMB);
    QTemporaryDir dir;
    const int sizes[2][2] = {{1280, 720}, {1920, 1080}};
    for (const auto &size : sizes) {
        const int width = size[0];
        const int height = size[1];
        double plain = 0.0;
        std::atomic<bool> done{false};
        int frames = 0;
        double elapsed = 0.0;
        long long peak = 0;
        std::unique_ptr<QThread> owner(QThread::create([&] {
            // The owner of a recording is never the application thread.
            plain = plainFrames(scene, width, height, camera, 30);
            bench::resetPeak();
            const long long before = bench::statusBytes("VmRSS");
            qel::grab::VideoHandler handler;
            const QString path = dir.filePath(QStringLiteral("record.mp4"));
            const auto start = Clock::now();
            if (handler.startGrabbing(path, width, height, &panel)) {
                QThread::msleep(quint64(seconds) * 1000u);
                frames = handler.grabbedFrames();
                elapsed = msSince(start);
                handler.finishGrabbing();
            }
            peak = bench::statusBytes("VmHWM") - before;
            done.store(true);
        }));
        owner->start();
        while (!done.load())
            app.processEvents(QEventLoop::AllEvents, 5);
        owner->wait();
        const double paced = elapsed / 40.0;
        std::printf("  %d x %d: plain render + read-back %.1f ms a frame (scene locks held as long per recorded "
                    "frame); recorded %d frames in %.0f ms against %.0f at the pace (%.2f), %.1f fps; peak memory "
                    "above the start %.0f MiB (a frame is %.1f MiB)\n",
                    width, height, plain, frames, elapsed, paced, double(frames) / paced,
                    double(frames) * 1000.0 / elapsed, double(peak) / 1048576.0,
                    double(width) * double(height) * 4.0 / 1048576.0);
    }
    qel::grab::video::VideoEncoder::destroyInstance();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "record") == 0) {
        recordingFigures(app, argc > 2 ? std::atol(argv[2]) : 200000, argc > 3 ? std::atoi(argv[3]) : 4,
                         argc > 4 ? std::atoi(argv[4]) : 50);
        return 0;
    }
    const long faces = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int width = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int frames = argc > 3 ? std::atoi(argv[3]) : 50;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 3;
    grabFigures(app, faces, width, runs);
    encodingFigures(frames, runs);
    return 0;
}
