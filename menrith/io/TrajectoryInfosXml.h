#pragma once

#include "menrith/MenrithExport.h"
#include "menrith/io/XMLTools.h"
#include "menrith/results/TrajectoryResultTypes.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace qel {
namespace trajectory {

class AdvancedTrajectoryInfo;
class TrajectoryInfo;

/// The project entry "trajectory/infos.xml" (and the older binary entries beside it) as
/// plain data: names instead of elements, so that a project's entry is read and checked
/// completely before anything of the open results is touched. The loader resolves the
/// names below the tree being loaded.
namespace infos {

extern MENRITH_EXPORT const char *const EntryName;         ///< "trajectory/infos.xml"
extern MENRITH_EXPORT const char *const PointsEntryName;   ///< "trajectory/points.bin"
extern MENRITH_EXPORT const char *const AdvancedEntryName; ///< "trajectory/advanced.bin"
extern MENRITH_EXPORT const char *const CurrentVersion;    ///< "0.6"

/// One part (simple or advanced) of the entry as read.
struct MENRITH_EXPORT Part
{
    bool present = false;        ///< the part's element was met
    bool hasLambda = false;
    double lambda = 0.0;
    int visible = -1;            ///< -1: not stored, else 0 or 1
    qint64 position = -1;        ///< the step shown when saved; -1: not stored
    bool hasElement = false;
    QString elementName;         ///< activeelement / targetelement
    bool hasTimesteps = false;   ///< a "timesteps" element was read (versions 0.4 to 0.6)
    PointList points;            ///< simple part
    TriangleList triangles;      ///< advanced part
    std::vector<XMLTools::NameMap> matrices;
    ProperMotionFlags flags;
    std::vector<std::pair<QString, Point>> deltas; ///< the first of a name counts
};

struct MENRITH_EXPORT Document
{
    QString version;             ///< empty when the root is not "trajectoryinfos"
    bool hasMode = false;
    int mode = 0;
    Part simple;
    Part advanced;
};

/// What the save command writes (the current version), from the controller's results.
/// simpleVisible / advancedVisible: -1 when the scene has no such path element.
MENRITH_EXPORT QByteArray write(int mode, const TrajectoryInfo &simple, const AdvancedTrajectoryInfo &advanced,
                                int simpleVisible, int advancedVisible);

/// Reads an entry of any version. False with a message naming the entry and the line when
/// the document is malformed, declares more steps than it can hold, or carries a number
/// that is not finite; the document is then not to be used at all.
MENRITH_EXPORT bool read(const QByteArray &bytes, Document *document, QString *error);

/// "trajectory/points.bin": a count and count × (x, y, z). False with a message when the
/// count is negative or larger than the entry holds.
MENRITH_EXPORT bool readPoints(const QByteArray &bytes, PointList *points, QString *error);
/// "trajectory/advanced.bin": a count and per step a 4 x 4 matrix and a triangle.
MENRITH_EXPORT bool readAdvanced(const QByteArray &bytes, std::deque<qel::math::Matrix<double, 4, 4>> *matrices,
                                 TriangleList *triangles, QString *error);

} // namespace infos
} // namespace trajectory
} // namespace qel
