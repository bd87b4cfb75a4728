#pragma once

// What the report editor's files share: the location prefix of stored documents and the
// wait cursor of its longer steps.

#include <QApplication>
#include <QString>

namespace qel {
namespace diagram {
namespace report {
namespace gui {
namespace editor {

/// A stored document's location: this prefix and the document's name.
inline const QString ProjectPrefix = QStringLiteral("project://");

/// Shows the wait cursor while it lives.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace editor
} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
