// The encoder host over four small plug-ins: load order, refused and failed
// registrations, lookups by suffix, and unloading.

#include "tests/CapturedLog.h"
#include "tests/snelling/video/NamedEncoder.h"

#include "snelling/video/Encoder.h"
#include "snelling/video/VideoEncoder.h"

#include <QFileInfo>
#include <QtTest>

#include <memory>

using qel::grab::video::Encoder;
using qel::grab::video::VideoEncoder;

namespace {

char g_TwoParts[] = "two parts";

} // namespace

class TestVideoEncoder : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { VideoEncoder::destroyInstance(); }

    void pluginsLoadInNameOrderWithoutRegardToCase()
    {
        testsupport::CapturedLog log;
        VideoEncoder *host = VideoEncoder::getInstance();
        host->refreshPlugins(QStringLiteral(TEST_PLUGIN_DIR));

        // "video_alpha" comes before "Video_beta" without regard to case (a byte order
        // would put the upper-case name first): its "avi" owns the extension and
        // beta's "AVI" is refused.
        QVERIFY(log.sink->contains(QStringLiteral("You could not register the same file extension twice!"), 2000));
        const VideoEncoder::LoadableFiles *files = host->getLoadableFiles();
        QCOMPARE(files->keys(), (QStringList{"AVI", "MOV", "WEBM"}));
        QCOMPARE(files->value("AVI"), QStringLiteral("Alpha AVI"));

        // Kept: the two whose doRegister answered true. The one without exports and the
        // one that answered false are unloaded, the latter with its "ogv".
        QStringList kept;
        for (const QString &path : host->getLoadedLibraries())
            kept << QFileInfo(path).baseName();
        QCOMPARE(kept, (QStringList{"libvideo_alpha", "libVideo_beta"}));
        QVERIFY(!files->contains("OGV"));
    }

    void encodersAreFoundByTheFileSuffix_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("encoder");
        QTest::newRow("lower case") << "movie.avi" << "alpha avi";
        QTest::newRow("upper case") << "/tmp/clip.AVI" << "alpha avi";
        QTest::newRow("second plug-in") << "talk.webm" << "beta webm";
        QTest::newRow("dots in the name: the last suffix") << "my.movie.mov" << "alpha mov";
        QTest::newRow("unknown suffix") << "movie.ogv" << "";
        QTest::newRow("no suffix") << "movie" << "";
        QTest::newRow("complete suffix unknown too") << "archive.tar.gz" << "";
    }
    void encodersAreFoundByTheFileSuffix()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, encoder);
        VideoEncoder *host = VideoEncoder::getInstance();
        host->refreshPlugins(QStringLiteral(TEST_PLUGIN_DIR));
        std::unique_ptr<Encoder> made(host->getEncoder(fileName));
        if (encoder.isEmpty()) {
            QVERIFY(!made);
            return;
        }
        QVERIFY(made);
        QCOMPARE(made->objectName(), encoder);
    }

    void theCompleteSuffixIsTriedAfterTheLastOne()
    {
        VideoEncoder *host = VideoEncoder::getInstance();
        QVERIFY(host->registerEncoder(&videotest::createNamed, QStringLiteral("tar.gz"), QStringLiteral("two parts"), g_TwoParts));
        std::unique_ptr<Encoder> made(host->getEncoder(QStringLiteral("backup.tar.gz")));
        QVERIFY(made);
        QCOMPARE(made->objectName(), QStringLiteral("two parts"));
        testsupport::CapturedLog log;
        QVERIFY(!host->registerEncoder(&videotest::createNamed, QStringLiteral("TAR.gz"), QStringLiteral("again")));
        QVERIFY(log.sink->contains(QStringLiteral("You could not register the same file extension twice!")));
    }

    void unloadingForgetsEverything()
    {
        VideoEncoder *host = VideoEncoder::getInstance();
        host->refreshPlugins(QStringLiteral(TEST_PLUGIN_DIR));
        QVERIFY(!host->getLoadedLibraries().isEmpty());
        host->unloadPlugins();
        QVERIFY(host->getLoadedLibraries().isEmpty());
        QVERIFY(host->getLoadableFiles()->isEmpty());
        QVERIFY(!host->getEncoder(QStringLiteral("movie.avi")));
        // Loading again gives the same registry.
        host->refreshPlugins(QStringLiteral(TEST_PLUGIN_DIR));
        QCOMPARE(host->getLoadableFiles()->size(), 3);
        // A missing folder leaves an empty registry.
        host->refreshPlugins(QStringLiteral(TEST_PLUGIN_DIR "/missing"));
        QVERIFY(host->getLoadableFiles()->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVideoEncoder)
#include "tst_videoencoder.moc"
