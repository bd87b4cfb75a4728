/*
 * Checks how CSVWriter turns lists of fields into rows and stores them. Each quoting case goes two
 * ways, through the static formatter and through a writer on a temporary file, whose bytes must be
 * that same line plus a line end. The mode cases run two writers one after the other on one path,
 * so that replacing and appending show in what the first one left. The closing comparison of a
 * file comes after the writer's scope has ended, since its destruction completes the output.
 */
#include "kernel/util/io/CSVWriter.h"
#include "kernel/util/Logger.h"
#include "tests/CapturedLog.h"

#include <QtTest>

#include <QTemporaryDir>

using qel::io::CSVWriter;

class TestCSVWriter : public QObject
{
    Q_OBJECT
private:
    static QByteArray contents(const QString &path)
    {
        // The marker keeps a file that cannot be opened apart from one that is empty.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

private slots:
    void quoting_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("excel");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringList{"a", "b", "1.5"} << false << "a,b,1.5";
        QTest::newRow("separator in field") << QStringList{"a,b", "c"} << false << "\"a,b\",c";
        QTest::newRow("quotes doubled") << QStringList{"say \"hi\""} << false << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << QStringList{"one\ntwo", "x"} << false << "\"one\ntwo\",x";
        QTest::newRow("carriage return") << QStringList{"one\rtwo"} << false << "\"one\rtwo\"";
        // Empty fields still count: three of them are held apart by two separators and are not
        // quoted.
        QTest::newRow("empty fields") << QStringList{"", "", ""} << false << ",,";
        QTest::newRow("spaces kept") << QStringList{" a ", "b "} << false << " a ,b ";
        QTest::newRow("semicolon needs no quotes") << QStringList{"x;y"} << false << "x;y";
        QTest::newRow("excel separator") << QStringList{"Model", "12", "0,25"} << true << "Model;12;0,25";
        QTest::newRow("excel quotes semicolons") << QStringList{"x;y", "z"} << true << "\"x;y\";z";
        QTest::newRow("excel quotes quotes") << QStringList{"5\" tooth"} << true << "\"5\"\" tooth\"";
        QTest::newRow("no fields") << QStringList{} << false << "";
    }
    void quoting()
    {
        QFETCH(QStringList, fields);
        QFETCH(bool, excel);
        QFETCH(QString, line);
        QCOMPARE(CSVWriter::formatLine(fields, excel ? QLatin1Char(';') : QLatin1Char(',')), line);

        QTemporaryDir dir;
        const QString path = dir.filePath("t.csv");
        {
            CSVWriter writer(0, path);
            // The switch has to come before the first row; it makes the writer use the semicolon
            // that formatLine gets as an argument above.
            writer.enableNonRFCCompliandExcelMode(excel);
            QVERIFY(writer.writeLine(fields));
        }
        QCOMPARE(contents(path), (line + "\n").toUtf8());
    }

    void modeBits_data()
    {
        QTest::addColumn<int>("mode");
        // The bytes c3 84 are U+00C4 in UTF-8, so the rows also pin the encoding of the file.
        QTest::addColumn<QByteArray>("expected"); // after a first run writing "old" and a second writing two rows
        QTest::newRow("6: flushed CRLF rows, replaces") << 6 << QByteArray("Timestep,Model\r\n0,\xc3\x84sthetik\r\n");
        QTest::newRow("0: LF rows, replaces") << 0 << QByteArray("Timestep,Model\n0,\xc3\x84sthetik\n");
        // The row "old" ends in a bare line feed because the first writer ran with mode 0.
        QTest::newRow("append") << int(CSVWriter::Append) << QByteArray("old\nTimestep,Model\n0,\xc3\x84sthetik\n");
    }
    void modeBits()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("export.csv");
        {
            CSVWriter first(0, path);
            first.writeLine({"old"});
        }
        {
            CSVWriter writer(mode, path);
            QVERIFY(writer.isOpen());
            QVERIFY(writer.writeLine({"Timestep", "Model"}));
            QVERIFY(writer.writeLine({"0", QStringLiteral("\u00c4sthetik")}));
            if (mode & CSVWriter::FlushEachLine)
                QCOMPARE(contents(path), expected); // already on disk before closing
        }
        QCOMPARE(contents(path), expected);
    }

    void unwritableFileIsReported()
    {
        testsupport::CapturedLog log;
        QTemporaryDir dir;
        // QTemporaryDir creates only its own folder, so the subfolder does not exist and opening
        // has to fail. The log is captured before this, as the constructor already reports the
        // error.
        CSVWriter writer(6, dir.filePath("missing-folder/x.csv"));
        QVERIFY(!writer.isOpen());
        QVERIFY(!writer.writeLine({"a"}));
        QVERIFY(log.sink->contains(QStringLiteral("Could not open"), qel::log::Error));
    }
};

QTEST_GUILESS_MAIN(TestCSVWriter)
#include "tst_csvwriter.moc"
