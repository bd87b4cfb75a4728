// The FFmpeg plug-in loaded from bin/plugins/video: every format's file is what ffprobe
// and ffmpeg read back (frame count, size, codec, rate, the pixels), chunks of partial
// frames are refused, an aborted video leaves no file.

#include "tests/CapturedLog.h"

#include "snelling/video/Encoder.h"
#include "snelling/video/VideoEncoder.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cmath>
#include <memory>

using qel::grab::video::Encoder;
using qel::grab::video::VideoEncoder;

namespace {

// Encodes generated frames with the loaded plug-in and checks the files with external programs, so
// the encoder isn't judged by its own code. The frames are computed from their number alone: the
// same function feeds the encoder through chunk() and later gives the expected pixels. Most tests
// ask VideoEncoder for an encoder by path, set the output parameters, hand over chunks and then
// wait for the end. The plug-ins must be loaded before the first encoder is asked for, and the
// ffprobe and ffmpeg programs must be found on the path.
constexpr int Width = 64;
constexpr int Height = 48;
constexpr int Fps = 25;

/// Frame f as the grabber hands it: blue, green, red, alpha bytes, top row first; smooth
/// gradients (no wrap-around edges, which 4:2:0 colour cannot keep) that move from frame
/// to frame.
QByteArray frame(int f)
{
    // Can stay uninitialised because the loops write all 64 * 48 * 4 = 12288 bytes.
    QByteArray bytes(Width * Height * 4, Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(bytes.data());
    // The factors keep every byte below 256 for the ten frames used: red is the tightest, (63 +
    // 47) * 2 + 9 * 3 = 247. From frame 12 on it would reach 256 in the corner and wrap round,
    // which makes the hard edge the lossy formats can't keep.
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            *p++ = uchar(x * 3 + f * 2);
            *p++ = uchar(y * 4 + 20);
            *p++ = uchar((x + y) * 2 + f * 3);
            *p++ = 255;
        }
    return bytes;
}

// The buffer is created with new and handed to encodeVideoChunk(); the tests don't delete it
// afterwards. The writes leave its position at the end, so whoever reads it has to go back to the
// start first.
QIODevice *chunk(int firstFrame, int frames)
{
    auto *buffer = new QBuffer();
    buffer->open(QIODevice::ReadWrite);
    for (int f = firstFrame; f < firstFrame + frames; ++f)
        buffer->write(frame(f));
    return buffer;
}

// Gives the standard output as text, or "failed: " and the error output if the program doesn't
// start, takes longer than a minute or ends with a code other than 0. The raw bytes go to output
// on success only; binary pixels have to be taken from there, since the conversion to text would
// damage them.
QString run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    const QByteArray out = process.readAllStandardOutput();
    if (output)
        *output = out;
    return QString::fromLocal8Bit(out);
}

/// Peak signal-to-noise ratio over the colour bytes (alpha left out).
double psnr(const QByteArray &a, const QByteArray &b)
{
    // Reads b at each index of a, so b must be at least as long. For scale: an error of 1 in every
    // colour byte gives about 48 dB, and the 35 dB asked of the lossy formats allow a mean square
    // error of about 20.6, or roughly 4.5 steps a byte.
    double sum = 0;
    qint64 count = 0;
    for (int i = 0; i < a.size(); ++i) {
        if (i % 4 == 3)
            continue;
        const double d = double(uchar(a[i])) - double(uchar(b[i]));
        sum += d * d;
        ++count;
    }
    const double mse = sum / double(count);
    // Equal pictures would divide by zero; 100 stands for "no difference".
    return mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Drops every fourth byte, so that alpha has no part in the exact comparison. The length must be a
// multiple of 4, as the copy takes three bytes at each step.
QByteArray colours(const QByteArray &bgra)
{
    QByteArray out;
    for (int i = 0; i < bgra.size(); i += 4)
        out.append(bgra.constData() + i, 3);
    return out;
}

} // namespace

class TestFFmpegEncoder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Must equal the frames encode() hands over, 6 + 4.
    int m_Frames = 10;

    // Writes the ten test frames to "video." plus the suffix, which decides the encoder, and
    // returns the path, or an empty string as soon as a step fails. Two tests use the same names,
    // so the later one encodes to a path where a file already exists.
    QString encode(const QString &suffix)
    {
        const QString path = m_Dir.filePath(QStringLiteral("video.") + suffix);
        std::unique_ptr<Encoder> encoder(VideoEncoder::getInstance()->getEncoder(path));
        if (!encoder)
            return QString();
        if (!encoder->setOutputParameters(path, Width, Height, Fps, 2000000))
            return QString();
        // Two chunks, the second announced as the last.
        if (!encoder->encodeVideoChunk(chunk(0, 6), false) || !encoder->encodeVideoChunk(chunk(6, 4), true))
            return QString();
        // An accepted chunk is not yet an encoded one: a failure may be reported only here, as the
        // test with the broken chunk shows. The file is read only after this has returned.
        if (!encoder->waitForFinish())
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        VideoEncoder::getInstance()->refreshPlugins(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/plugins/video"));
        QCOMPARE(VideoEncoder::getInstance()->getLoadableFiles()->keys(), (QStringList{"AVI", "MKV", "MP4"}));
    }
    // Runs after the last test, when the encoders, held by local pointers, are already gone.
    void cleanupTestCase() { VideoEncoder::destroyInstance(); }

    void ffprobeReadsEveryFormat_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("codec");
        QTest::newRow("MP4") << "mp4" << "h264";
        QTest::newRow("AVI") << "avi" << "mpeg4";
        QTest::newRow("MKV") << "mkv" << "ffv1";
    }
    void ffprobeReadsEveryFormat()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, codec);
        const QString path = encode(suffix);
        QVERIFY(!path.isEmpty());
        // With -count_frames ffprobe decodes the stream and counts what it really gets, instead of
        // relying on the number in the file's header.
        const QString probe = run(QStringLiteral("ffprobe"),
                                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                                   "default=noprint_wrappers=1", path});
        QVERIFY2(probe.contains(QStringLiteral("codec_name=%1\n").arg(codec)), qPrintable(probe));
        // The line break in the pattern ends the number, so that a width of 640 doesn't pass for
        // 64.
        QVERIFY2(probe.contains(QStringLiteral("width=%1\n").arg(Width)), qPrintable(probe));
        QVERIFY2(probe.contains(QStringLiteral("height=%1\n").arg(Height)), qPrintable(probe));
        QVERIFY2(probe.contains(QStringLiteral("r_frame_rate=%1/1\n").arg(Fps)), qPrintable(probe));
        QVERIFY2(probe.contains(QStringLiteral("nb_read_frames=%1\n").arg(m_Frames)), qPrintable(probe));
    }

    void picturesSurviveTheEncoding_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<double>("minimum");
        // A minimum of 100 selects the exact comparison of the colour bytes; lower values are
        // limits in dB.
        QTest::newRow("MKV is lossless") << "mkv" << 100.0;
        QTest::newRow("MP4") << "mp4" << 35.0;
        QTest::newRow("AVI") << "avi" << 35.0;
    }
    void picturesSurviveTheEncoding()
    {
        QFETCH(QString, suffix);
        QFETCH(double, minimum);
        const QString path = encode(suffix);
        QVERIFY(!path.isEmpty());
        QByteArray decoded;
        // Asks for the byte order frame() uses, so the decoded pictures can be compared without
        // converting them.
        const QString result = run(QStringLiteral("ffmpeg"),
                                   {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"}, &decoded);
        QVERIFY2(!result.startsWith(QStringLiteral("failed")), qPrintable(result));
        const int frameBytes = Width * Height * 4;
        // Checked before the loop because mid() gives a shorter array at the end of the data, and
        // psnr() relies on equal lengths.
        QCOMPARE(decoded.size(), m_Frames * frameBytes);
        for (int f = 0; f < m_Frames; ++f) {
            const QByteArray got = decoded.mid(f * frameBytes, frameBytes);
            if (minimum >= 100.0) {
                QVERIFY2(colours(got) == colours(frame(f)), qPrintable(QStringLiteral("frame %1").arg(f)));
            } else {
                const double value = psnr(got, frame(f));
                QVERIFY2(value >= minimum, qPrintable(QStringLiteral("frame %1: %2 dB").arg(f).arg(value)));
            }
        }
    }

    void aChunkOfPartialFramesIsRefused()
    {
        testsupport::CapturedLog log;
        const QString path = m_Dir.filePath(QStringLiteral("partial.mkv"));
        std::unique_ptr<Encoder> encoder(VideoEncoder::getInstance()->getEncoder(path));
        QVERIFY(encoder);
        QVERIFY(encoder->setOutputParameters(path, Width, Height, Fps, 2000000));
        auto *broken = new QBuffer();
        broken->open(QIODevice::ReadWrite);
        broken->write(frame(0));
        broken->write("abc");
        // The chunk has 12288 + 3 bytes, one frame and a rest. Handing it over still succeeds; the
        // failure comes out in waitForFinish() and hasFailed().
        QVERIFY(encoder->encodeVideoChunk(broken, true));
        QVERIFY(!encoder->waitForFinish());
        QVERIFY(encoder->hasFailed());
        QVERIFY(log.sink->contains(QStringLiteral("doesn't hold whole frames")));
    }

    void chunksInTemporaryFilesAreReadToo()
    {
        const QString path = m_Dir.filePath(QStringLiteral("fromfile.mkv"));
        std::unique_ptr<Encoder> encoder(VideoEncoder::getInstance()->getEncoder(path));
        QVERIFY(encoder);
        QVERIFY(encoder->setOutputParameters(path, Width, Height, Fps, 2000000));
        auto *file = new QTemporaryFile();
        QVERIFY(file->open());
        for (int f = 0; f < 3; ++f)
            file->write(frame(f));
        QVERIFY(encoder->encodeVideoChunk(file, false));
        // A null chunk marked as the last one ends the video without adding a frame, so the three
        // from the file are all there is.
        QVERIFY(encoder->encodeVideoChunk(nullptr, true));
        QVERIFY(encoder->waitForFinish());
        // The csv form with p=0 prints the bare number, without key or section name.
        const QString probe = run(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-show_entries",
                                                              "stream=nb_read_frames", "-of", "csv=p=0", path});
        QCOMPARE(probe.trimmed(), QStringLiteral("3"));
    }

    void anAbortedVideoLeavesNoFile()
    {
        const QString path = m_Dir.filePath(QStringLiteral("aborted.mp4"));
        std::unique_ptr<Encoder> encoder(VideoEncoder::getInstance()->getEncoder(path));
        QVERIFY(encoder);
        QVERIFY(encoder->setOutputParameters(path, Width, Height, Fps, 2000000));
        QVERIFY(encoder->encodeVideoChunk(chunk(0, 4), false));
        QVERIFY(encoder->encodeVideoChunk(chunk(4, 4), false));
        // Neither chunk was announced as the last, so the video is still open here. The file has
        // to be gone when the call returns, while the encoder object still exists.
        encoder->abortEncoding();
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestFFmpegEncoder)
#include "tst_ffmpegencoder.moc"
