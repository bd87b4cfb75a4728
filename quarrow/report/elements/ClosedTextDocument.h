#pragma once

#include "quarrow/QuarrowExport.h"

#include <QTextDocument>

namespace qel {
namespace diagram {
namespace report {

/// A text document whose HTML resources (images, style sheets) are never fetched: report
/// text comes from files and peers, and must not read local files or URLs by their names.
/// Images take the size their format gives and show nothing.
class QUARROW_EXPORT ClosedTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit ClosedTextDocument(QObject *parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

} // namespace report
} // namespace diagram
} // namespace qel
