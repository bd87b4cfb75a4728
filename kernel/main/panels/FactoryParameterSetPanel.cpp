/*
 * Wraps a ready-made widget in a layout without margins, which also makes the panel its parent,
 * and holds the out-of-line destructor of PanelFactory.
 */
#include "kernel/main/panels/FactoryParameterSetPanel.h"
#include "kernel/main/panels/PanelFactory.h"

#include <QVBoxLayout>

namespace qel {
namespace main {

PanelFactory::~PanelFactory() = default;

FactoryParameterSetPanel::FactoryParameterSetPanel(QWidget *content, QWidget *parent)
    : AbstractParameterSetPanel(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
}

} // namespace main
} // namespace qel
