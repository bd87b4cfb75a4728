// The real program under Xvfb: a script loads a sample jaw (a scene window opens) and
// "grabimage" writes a picture of the window 1200 pixels wide with the model in it and
// transparent corners; "setvideosettings" stores its values; the program ends cleanly,
// the encoder plug-in unloaded on the way.

#include "tests/snelling/GrabTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestGrabScript : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void aScriptGrabsTheSceneWindow()
    {
        const QString bin = qEnvironmentVariable("QEL_BIN_DIR");
        const QString sample = qEnvironmentVariable("QEL_SOURCE_DIR") + QStringLiteral("/samples/lower-jaw.ply");
        const QString picture = m_Dir.filePath(QStringLiteral("jaw view.png"));
        const QString script = m_Dir.filePath(QStringLiteral("grab.qelscript"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("loadmodel(\"%1\")\ngrabimage(\"%2\",1200)\nsetvideosettings(20,30,2000,0)\n")
                       .arg(sample, picture)
                       .toUtf8());
        file.close();

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QEL_SETTINGS_FILE"), m_Dir.filePath(QStringLiteral("settings.ini")));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(bin + QStringLiteral("/qel"), {QStringLiteral("--script"), script, QStringLiteral("--quit")});
        QVERIFY(process.waitForStarted());
        // A guard against a program that never ends; not a speed measure.
        const bool finished = process.waitForFinished(120000);
        if (!finished)
            process.kill();
        const QString output = QString::fromLocal8Bit(process.readAll());
        QVERIFY2(finished, qPrintable(output));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        QImage image(picture);
        QVERIFY2(!image.isNull(), qPrintable(output));
        QCOMPARE(image.width(), 1200);
        QVERIFY(image.height() >= 2);
        QVERIFY(image.hasAlphaChannel());
        QVERIFY(grabtest::cornersTransparent(image));
        const int drawn = grabtest::drawnPixels(image);
        QVERIFY2(drawn > image.width() * image.height() / 50, qPrintable(QString::number(drawn)));

        QFile settings(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray stored = settings.readAll();
        QVERIFY2(stored.contains("grabvideofps=30") && stored.contains("grabvideotempfilesize=20"), stored.constData());
    }
};

QTEST_GUILESS_MAIN(TestGrabScript)
#include "tst_grabscript.moc"
