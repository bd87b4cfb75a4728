/*
 * Turns trajectory points or triangles into commented text and turns point lines back into points.
 * Both writers take the same path: prepare() sets the number format, writeHeader() puts the "#"
 * lines, one line per entry follows, and finish() tells whether the device took it. Reading goes
 * line by line through parseLine(), passes over the "#" lines and counts what it cannot interpret
 * instead of failing. Nothing is kept between calls; the caller supplies the device and the scale
 * factor.
 */
#include "menrith/io/TrajectoryPointsFile.h"

#include "kernel/math/Flush.h"
#include "kernel/util/io/OneLineText.h"

#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>

namespace qel {
namespace trajectory {
namespace pointfile {

const char *const TextSuffix = ".txt";
const char *const BinarySuffix = ".qeltrajectorypoints";

namespace {

void writeHeader(QTextStream &out, const Header &header, bool simple)
{
    out << "# Mavroscope\n";
    out << (simple ? "# Simple Trajectory Points File\n" : "# Advanced Trajectory Points File\n");
    out << "#\n";
    // The C locale: day and month names in English whatever the user's language.
    out << "# created on "
        << QLocale::c().toString(header.created.toUTC(), QStringLiteral("ddd MMM d yyyy hh:mm:ss ap")) << " UTC\n";
    out << "#\n";
    out << "# Loaded models\n";
    // A raw line break in a name would put its remainder on a line without "#", which readSimple()
    // would take for data; hence oneLine().
    for (const QString &model : header.models)
        out << "#   " << qel::io::oneLine(model) << "\n";
    if (simple && header.hasSelectedElement)
        out << "#\n# Selected element\n#   " << qel::io::oneLine(header.selectedElement) << "\n";
    out << "#\n";
    out << "# Internal scale factor: " << header.scaleFactor << "\n";
    out << "#\n";
    out << (simple ? "# x  y  z\n" : "# x1 y1 z1 x2 y2 z2 x3 y3 z3\n");
}

// Must run before writeHeader(), because the header's scale factor is a number too: 1 is written
// as 1.000000000000.
void prepare(QTextStream &out)
{
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(12);
}

bool finish(QTextStream &out)
{
    // The stream buffers its output, so a refused write may show in the status only after the
    // flush.
    out.flush();
    return out.status() == QTextStream::Ok;
}

int percent(size_t i, size_t n)
{
    // Rounded down: entry 1 of 3 gives 33. The test for 0 keeps an empty list from dividing by
    // zero.
    return n ? int(100.0 * double(i) / double(n)) : 100;
}

const QRegularExpression &threeNumbers()
{
    // Three numbers, each with an optional sign, digits with an optional point or a point
    // followed by digits, and an optional exponent, separated by white space. The form with
    // digits after the point is tried first: the first alternative that fits wins, and
    // "0.25" at the end of a line must not be read as "0.".
    static const QRegularExpression expression(QStringLiteral(
        "([+-]?(?:(?:\\d*\\.\\d+)|(?:\\d+\\.?))(?:[eE][+-]?\\d+)?)\\s+"
        "([+-]?(?:(?:\\d*\\.\\d+)|(?:\\d+\\.?))(?:[eE][+-]?\\d+)?)\\s+"
        "([+-]?(?:(?:\\d*\\.\\d+)|(?:\\d+\\.?))(?:[eE][+-]?\\d+)?)"));
    return expression;
}

bool finiteFloat(const QString &text, float *value)
{
    bool ok = false;
    // Through double: a value beyond single precision becomes infinite and is refused.
    const float f = float(text.toDouble(&ok));
    if (!ok || !std::isfinite(f))
        return false;
    *value = f;
    return true;
}

} // namespace

bool writeSimple(QIODevice *device, const Header &header, const PointList &points, const Progress &progress)
{
    QTextStream out(device);
    prepare(out);
    writeHeader(out, header, true);
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const Point &p = points[i];
        const double f = header.scaleFactor;
        out << p[0] * f << ' ' << p[1] * f << ' ' << p[2] * f << '\n';
        if (progress)
            progress(percent(i, n));
    }
    return finish(out);
}

bool writeAdvanced(QIODevice *device, const Header &header, const TriangleList &triangles, const Progress &progress)
{
    QTextStream out(device);
    prepare(out);
    writeHeader(out, header, false);
    const size_t n = triangles.size();
    for (size_t i = 0; i < n; ++i) {
        const TriangleMatrix &t = triangles[i];
        // Corners are the matrix columns and axes its rows, so the nine numbers run x1 y1 z1 x2
        // and so on; the fifth is t(1, 1), the y of the second corner.
        for (int corner = 0; corner < 3; ++corner)
            for (int axis = 0; axis < 3; ++axis) {
                if (corner || axis)
                    out << ' ';
                out << qel::math::flushed(t(axis, corner) * header.scaleFactor);
            }
        out << '\n';
        if (progress)
            progress(percent(i, n));
    }
    return finish(out);
}

bool parseLine(const QString &line, float *x, float *y, float *z)
{
    // The pattern is not anchored: "p 1 2 3 4" gives 1, 2, 3, while "1,2,3" fails for want of
    // white space.
    const QRegularExpressionMatch match = threeNumbers().match(line);
    if (!match.hasMatch())
        return false;
    float values[3];
    // Capture 0 is the whole match, so the numbers are captures 1 to 3. The outputs are assigned
    // only after all three have passed.
    for (int i = 0; i < 3; ++i)
        if (!finiteFloat(match.captured(i + 1), &values[i]))
            return false;
    *x = values[0];
    *y = values[1];
    *z = values[2];
    return true;
}

bool readSimple(QIODevice *device, double factor, ReadResult *result, QString *error)
{
    // Collected apart and moved into result at the end, so a device failure half way leaves the
    // caller's result untouched.
    ReadResult read;
    quint64 lineNumber = 0;
    QByteArray buffer;
    while (true) {
        buffer = device->readLine(MaxLineLength + 1);
        // A blank line still holds its line end, so an empty buffer means the end of the data or a
        // failed read.
        if (buffer.isEmpty()) {
            if (device->atEnd())
                break;
            if (error)
                *error = QStringLiteral("Could not read line %1: %2").arg(lineNumber + 1).arg(device->errorString());
            return false;
        }
        ++lineNumber;
        bool tooLong = false;
        // A last line without a line end is complete when the device is at its end, and is not
        // taken for over-long.
        if (!buffer.endsWith('\n') && !device->atEnd()) {
            // The rest of an over-long line is read away in pieces and not kept.
            tooLong = true;
            while (!device->atEnd()) {
                const QByteArray rest = device->readLine(MaxLineLength + 1);
                if (rest.isEmpty() || rest.endsWith('\n'))
                    break;
            }
        }
        const QString line = QString::fromUtf8(buffer).trimmed();
        // An over-long line is counted as skipped even if it begins with "#".
        if (!tooLong && (line.isEmpty() || line.startsWith(QLatin1Char('#'))))
            continue;
        float x = 0, y = 0, z = 0;
        if (tooLong || !parseLine(line, &x, &y, &z)) {
            // Only the list is capped: 150 unreadable lines give a count of 150 and the first 100
            // numbers.
            if (read.skippedLines.size() < ReadResult::MaxReportedLines)
                read.skippedLines.push_back(lineNumber);
            ++read.skippedCount;
            continue;
        }
        Point p;
        p[0] = double(x) * factor;
        p[1] = double(y) * factor;
        p[2] = double(z) * factor;
        p[3] = 1.0;
        read.points.push_back(p);
    }
    *result = std::move(read);
    return true;
}

} // namespace pointfile
} // namespace trajectory
} // namespace qel
