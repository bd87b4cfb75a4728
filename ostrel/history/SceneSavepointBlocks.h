#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/math/Matrix.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace qel {
namespace scene {

/// The scene's two savepoint blocks as XML: element transforms ("positions") and face
/// selections ("selection"). Both name elements, so they only fit the scene they came
/// from.
namespace savepointblocks {

struct OSTREL_EXPORT ElementMatrix
{
    QString name;
    qel::math::Matrix<double, 4, 4> matrix;
};

struct OSTREL_EXPORT FaceSelection
{
    QString name;
    /// The number of selected faces, valid or not ("count").
    unsigned int count = 0;
    /// Indices of the valid selected faces, ascending.
    std::vector<unsigned int> faces;
};

/// <matricies><elementmatrix referencename><column c x y z h/>...</elementmatrix></matricies>
OSTREL_EXPORT QByteArray writePositions(const std::vector<ElementMatrix> &elements);
/// The matrices in block order. Missing columns keep the identity's; a column number
/// outside 0..3 is ignored. Values are read in single precision.
OSTREL_EXPORT std::vector<ElementMatrix> readPositions(const QByteArray &block);

/// <selections><selection ref count><face>index</face>...</selection></selections>
OSTREL_EXPORT QByteArray writeSelection(const std::vector<FaceSelection> &selections);
/// The selections in block order; "face" texts that are no unsigned number are skipped.
OSTREL_EXPORT std::vector<FaceSelection> readSelection(const QByteArray &block);

} // namespace savepointblocks
} // namespace scene
} // namespace qel
