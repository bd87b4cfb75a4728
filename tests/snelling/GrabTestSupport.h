#pragma once

// Scenes for the grab tests: coloured cubes in a scene and a camera that shows them
// large, and helpers that read what a grabbed picture holds.

#include "tests/ostrel/RenderTestSupport.h"

#include "kernel/math/Matrix.h"

#include <QImage>
#include <QProcess>
#include <QString>

namespace grabtest {

using Matrix = qel::math::Matrix<double, 4, 4>;

/// A camera that scales the scene by s (cubes of s units at the view's centre).
inline Matrix scaledCamera(double s)
{
    Matrix m = Matrix::identity();
    m(0, 0) = s;
    m(1, 1) = s;
    m(2, 2) = s;
    return m;
}

/// Pixels whose alpha is above 0.
inline int drawnPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

/// Pixels that differ by more than tolerance in a channel (alpha included).
inline int differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            count += qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance
                     || qAbs(qBlue(p) - qBlue(q)) > tolerance || qAbs(qAlpha(p) - qAlpha(q)) > tolerance;
        }
    return count;
}

inline bool cornersTransparent(const QImage &image)
{
    const int w = image.width() - 1;
    const int h = image.height() - 1;
    return qAlpha(image.pixel(0, 0)) == 0 && qAlpha(image.pixel(w, 0)) == 0 && qAlpha(image.pixel(0, h)) == 0
           && qAlpha(image.pixel(w, h)) == 0;
}

/// What ffprobe reads of a video's first stream ("key=value" lines: codec, size, frame
/// rate, frames counted by decoding), or "failed: " and its errors.
inline QString probeVideo(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=noprint_wrappers=1", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

/// The frame count in what probeVideo read; -1 when it holds none.
inline int probedFrames(const QString &probed)
{
    const QString key = QStringLiteral("nb_read_frames=");
    const int at = probed.indexOf(key);
    if (at < 0)
        return -1;
    bool ok = false;
    const int frames = probed.mid(at + key.size()).section(QLatin1Char('\n'), 0, 0).toInt(&ok);
    return ok ? frames : -1;
}

} // namespace grabtest
