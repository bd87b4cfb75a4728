#pragma once

#include "menrith/MenrithExport.h"
#include "menrith/results/TrajectoryResultTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QIODevice;

namespace qel {
namespace trajectory {

/// Trajectory point files: a commented text file of the simple result's points ("x y z" a
/// line) or of the advanced result's triangles (nine numbers a line), in the user's lengths.
/// Plain functions without scene or controller: the commands hand in what the header names
/// and the factor between stored and written coordinates.
namespace pointfile {

extern MENRITH_EXPORT const char *const TextSuffix;   ///< ".txt"
extern MENRITH_EXPORT const char *const BinarySuffix; ///< ".qeltrajectorypoints" (no format yet)

/// The longest line the reader interprets; longer lines are skipped like unreadable ones,
/// so a file without line ends never becomes one huge string.
constexpr int MaxLineLength = 64 * 1024;

/// What the header of a written file names.
struct MENRITH_EXPORT Header
{
    QDateTime created;        ///< written in UTC
    QStringList models;       ///< the scene's mesh models
    bool hasSelectedElement = false;
    QString selectedElement;  ///< simple files only
    double scaleFactor = 1.0; ///< stored coordinates times this are the written ones
};

/// Reports the share done, 0 to 100.
using Progress = std::function<void(int)>;

/// The header and one "x y z" line per point, each coordinate times the header's factor,
/// fixed notation with 12 decimals. False when the device refused a write.
MENRITH_EXPORT bool writeSimple(QIODevice *device, const Header &header, const PointList &points,
                                const Progress &progress = Progress());
/// The header and one line per triangle: the three corners' x y z times the factor, a
/// product of magnitude below the double epsilon written as 0.
MENRITH_EXPORT bool writeAdvanced(QIODevice *device, const Header &header, const TriangleList &triangles,
                                  const Progress &progress = Progress());

/// What the reader found.
struct MENRITH_EXPORT ReadResult
{
    PointList points;                     ///< (x, y, z, 1) times the factor
    quint64 skippedCount = 0;             ///< lines that held no three numbers
    std::vector<quint64> skippedLines;    ///< their numbers (from 1), the first MaxReportedLines
    static constexpr size_t MaxReportedLines = 100;
};

/// Reads a simple point file whole: blank lines and lines beginning with "#" are skipped,
/// any other line must hold three numbers separated by white space (the first three found
/// count, text around them is ignored); they are read in single precision and multiplied
/// by factor. A line without them, longer than MaxLineLength, or whose numbers are not
/// finite in single precision is counted as skipped. False (with the message) only when the
/// device cannot be read; result is then left as it was.
MENRITH_EXPORT bool readSimple(QIODevice *device, double factor, ReadResult *result, QString *error);

/// Whether the line holds three numbers; x, y, z get them in single precision.
MENRITH_EXPORT bool parseLine(const QString &line, float *x, float *y, float *z);

} // namespace pointfile
} // namespace trajectory
} // namespace qel
