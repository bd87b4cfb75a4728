/*
 * Builds a form with one row for each parameter of a set and moves values between the rows and the
 * parameters. Each row's editor comes from DefaultParameterPanelFactory::panelFor, and the panels
 * are kept in row order for later refreshing and applying. With a null set the form stays empty
 * and confirm answers true.
 */
#include "kernel/main/panels/ParameterSetPanel.h"

#include "kernel/main/panels/ParameterPanelFactory.h"
#include "kernel/main/parameters/ParameterSet.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qel {
namespace main {

namespace {

/// A parameter's hint: a smaller, lighter line, wrapped to the panel.
QLabel *hintLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.7);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    QFont font = label->font();
    // pointSizeF is -1 for a font sized in pixels, and setPointSizeF needs a positive size, so
    // such a font keeps its size.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

} // namespace

ParameterSetPanel::ParameterSetPanel(ParameterSet *set, QWidget *parent) : AbstractParameterSetPanel(parent)
{
    auto *layout = new QFormLayout(this);
    if (!set)
        return;
    for (AbstractParameter *parameter : set->getParameterList()) {
        ParameterPanel *panel = DefaultParameterPanelFactory::panelFor(parameter);
        // Hands ownership to this widget, which deletes the panel along with its other children.
        panel->setParent(this);
        panel->setObjectName(parameter->getParameterName());
        auto *label = new QLabel(parameter->getParameterName(), this);
        label->setToolTip(parameter->getDescription());
        const QString hint = hintOf(parameter->getParameterName(), parameter->getDescription());
        if (hint.isEmpty()) {
            layout->addRow(label, panel);
        } else {
            // The field side of a form row takes one item, so panel and hint share a nested
            // layout. The hint for "radius" gets the object name "radiusHint".
            auto *cell = new QVBoxLayout();
            cell->setSpacing(1);
            cell->addWidget(panel);
            cell->addWidget(hintLabel(hint, parameter->getParameterName() + QStringLiteral("Hint"), this));
            layout->addRow(label, cell);
        }
        m_Panels.append(panel);
    }
}

QString ParameterSetPanel::hintOf(const QString &name, const QString &description)
{
    const QString text = description.trimmed();
    // For the name "radius" the description " Radius " gives no hint, while "Radius in mm" does.
    // The placeholder is matched with its exact case.
    if (text.isEmpty() || text.compare(name.trimmed(), Qt::CaseInsensitive) == 0 || text == QLatin1String("noDesc"))
        return QString();
    return text;
}

void ParameterSetPanel::updateWidgets()
{
    for (ParameterPanel *panel : qAsConst(m_Panels))
        panel->updateWidget();
}

bool ParameterSetPanel::confirm()
{
    bool ok = true;
    // Does not stop at the first refusal: if the second of three panels refuses, the first and
    // third are still written and the answer is false.
    for (ParameterPanel *panel : qAsConst(m_Panels)) {
        if (!panel->setParameter())
            ok = false;
    }
    return ok;
}

} // namespace main
} // namespace qel
