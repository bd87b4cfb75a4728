#pragma once

#include "kernel/util/ColorGradient.h"
#include "kestovar/KestovarExport.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace qel {
namespace collision {
namespace entries {

// The binary collision entries of a project or savepoint archive, as plain records: big
// endian Qt data streams (version 12 for the model and general entries), flags as
// integers. The writers produce the bytes; the readers check every value against what
// the bytes can hold and against the model's mesh before they return anything, so a
// caller that gets true may build from the record without further checks.
//
// Readers return false and a message naming the place ("byte N: ...") on damaged input;
// they never log, never throw and never allocate more than the input's size allows.

/// First value of a model entry of version 1 or later (an older entry starts with T).
constexpr quint32 ModelMagic = 0xFF0E22E7u;
/// Version of the model entries written now; every version from 0 up is read.
constexpr qint32 ModelVersion = 5;
/// Version of the general entry written now; 1 and 2 are read.
constexpr qint32 GeneralVersion = 2;

/// One contact region as stored: its number within the entry, the indices of its faces
/// and of its distance field's vertices in the mesh's containers, and the numbers of its
/// precursors.
struct KESTOVAR_EXPORT GroupRecord
{
    qint32 timeStep = 0;
    QString name;
    QString comment;
    QColor color;
    bool normalInverted = false;
    bool rightAligned = false;
    qint32 index = 0;
    std::vector<qint32> faces;
    std::vector<std::pair<qint32, double>> distances;
    std::vector<qint32> precursors;
};

/// A model entry ("collision/<entry>.qelcollision"): per time step its group records.
struct KESTOVAR_EXPORT ModelEntry
{
    qint32 version = ModelVersion;
    bool visible = true;
    std::vector<std::vector<GroupRecord>> steps;
};

/// "collision/comments.bin": (time step, comment) pairs.
using CommentEntry = std::vector<std::pair<quint32, QString>>;

/// One block of "collision/overlaycolors.bin": a model's name and its colour per step.
struct KESTOVAR_EXPORT OverlayBlock
{
    QString element;
    std::vector<QColor> colors;
};
using OverlayEntry = std::vector<OverlayBlock>;

/// "collision/generalcollisiondata.bin": display settings and the list (model name,
/// entry name without "collision/") of the model entries of the save (version 2 only).
struct KESTOVAR_EXPORT GeneralEntry
{
    qint32 version = GeneralVersion;
    double alpha = 0.3;
    qint32 gradientSteps = 0;
    bool showDistanceField = false;
    double collisionDistance = -1.0;
    qel::util::ColorGradient gradient;
    std::vector<std::pair<QString, QString>> entryNames;
};

/// The bytes of a model entry in the layout of entry.version (0 to 5; above 5 as 5).
KESTOVAR_EXPORT QByteArray writeModelEntry(const ModelEntry &entry);
/// Reads a model entry for a mesh with faceCount faces and vertexCount vertices in its
/// containers: every face and vertex index must lie below those counts.
KESTOVAR_EXPORT bool readModelEntry(const QByteArray &bytes, qint64 faceCount, qint64 vertexCount,
                                    ModelEntry *entry, QString *error);

KESTOVAR_EXPORT QByteArray writeCommentEntry(const CommentEntry &entry);
KESTOVAR_EXPORT bool readCommentEntry(const QByteArray &bytes, CommentEntry *entry, QString *error);

KESTOVAR_EXPORT QByteArray writeOverlayEntry(const OverlayEntry &entry);
KESTOVAR_EXPORT bool readOverlayEntry(const QByteArray &bytes, OverlayEntry *entry, QString *error);

/// The bytes of a general entry in the layout of entry.version (1 or 2).
KESTOVAR_EXPORT QByteArray writeGeneralEntry(const GeneralEntry &entry);
/// False for a version other than 1 or 2 as for damaged data; unknownVersion (when given)
/// tells the two apart, since an unknown version is not an error for the loader.
KESTOVAR_EXPORT bool readGeneralEntry(const QByteArray &bytes, GeneralEntry *entry, QString *error,
                                      bool *unknownVersion = nullptr);

} // namespace entries
} // namespace collision
} // namespace qel
