#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace qel {
namespace main {

/// Gives a dock's panel a scrolling content: the panel's only child becomes a frameless
/// scroll area, and the widget answered (owned by it) takes the panel's controls and
/// layout (a form's setupUi, say). The panel stays the dock's widget, but no longer needs
/// the height of all its controls: on a small screen the docks share the height and the
/// panel scrolls, so every control can still be reached. Application thread; call once,
/// before the panel has a layout.
inline QWidget *scrollingContent(QWidget *panel)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea(panel);
    area->setObjectName(QStringLiteral("ScrollingContent"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto *content = new QWidget(area);
    area->setWidget(content);
    layout->addWidget(area);
    return content;
}

} // namespace main
} // namespace qel
