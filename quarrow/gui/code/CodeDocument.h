#pragma once

#include "quarrow/QuarrowExport.h"

#include <QTextDocument>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

/// The document of the code editor: plain-text layout, "Courier" 11 pt, fixed pitch.
class QUARROW_EXPORT CodeDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit CodeDocument(QObject *parent = nullptr);
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
