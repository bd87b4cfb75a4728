#pragma once

#include "kestovar/CollisionMaps.h"
#include "menrith/MenrithExport.h"

#include <QString>
#include <map>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace trajectory {

/// Writes and reads the "elementmatrices" block: for a set of scene elements each one's name
/// and 4 x 4 transform, 18 significant digits (bit-exact when read back). Stateless.
class MENRITH_EXPORT XMLTools
{
public:
    using Matrix = qel::math::Matrix<double, 4, 4>;
    using NameMap = std::map<QString, Matrix>;

    static void writeElementMatrices(QXmlStreamWriter *writer, const qel::collision::ElementMatrixMap *matrices);
    /// Reads the block the reader stands on (up to its end tag). The first block of a name
    /// wins; columns left out keep the identity's values. error, when given, receives why the
    /// block was refused (a column index outside 0..3, a value that is not a finite number):
    /// the result is then empty.
    static NameMap readElementMatrices(QXmlStreamReader *reader, QString *error = nullptr);
    /// The same block with every name resolved below tree (depth first, tree itself never
    /// tested; the first element of a name takes the matrix). A name without an element is
    /// logged ("Element (%s) is not part of the given tree") and left out.
    static qel::collision::ElementMatrixMap readElementMatrices(QXmlStreamReader *reader,
                                                                const qel::scene::SceneElement *tree,
                                                                QString *error = nullptr);
};

} // namespace trajectory
} // namespace qel
