/*
 * Edits a colour parameter through a swatch, converting between the swatch's QColor and whatever
 * form the parameter takes. Where text is needed, a temporary clone of the parameter does the
 * conversion, so its own converter is used while the real parameter stays untouched until
 * setParameter.
 */
#include "kernel/main/panels/QColorParameterPanelFactory.h"

#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/gui/QColorFrame.h"

#include <QHBoxLayout>

namespace qel {
namespace main {

QColorParameterPanel::QColorParameterPanel(AbstractParameter *parameter, QWidget *parent)
    : ParameterPanel(parameter, parent), mp_Frame(new gui::QColorFrame(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mp_Frame);
    layout->addStretch(1);
    connect(mp_Frame, &gui::QColorFrame::colorSelected, this, [this] {
        m_Chosen = true;
        emit editingFinished(mp_Parameter);
    });
    updateWidget();
}

QString QColorParameterPanel::colourText() const
{
    if (!mp_Parameter)
        return QString();
    // The converter's own text of the colour: a scratch parameter of the same kind.
    std::unique_ptr<AbstractParameter> scratch(mp_Parameter->cloneParameter());
    // Without a usable clone the text is Qt's "#rrggbb" name, which carries no alpha.
    if (!scratch || !scratch->setNativeValue(new QColor(mp_Frame->getColor())))
        return mp_Frame->getColor().name();
    return scratch->castBack();
}

bool QColorParameterPanel::confirmParameter()
{
    return mp_Parameter && mp_Parameter->isCastable(colourText());
}

bool QColorParameterPanel::setParameter()
{
    if (!mp_Parameter)
        return false;
    // A parameter that holds a QColor gets the colour directly, with no detour through text; other
    // types must accept the text form first.
    if (mp_Parameter->getTypeInfo() == typeid(QColor))
        return mp_Parameter->setNativeValue(new QColor(mp_Frame->getColor()));
    return confirmParameter() && mp_Parameter->castString(colourText());
}

QWidget *QColorParameterPanel::getEditorWidget() const { return mp_Frame; }

void QColorParameterPanel::updateWidget()
{
    if (!mp_Parameter)
        return;
    // Sources are tried in order: the stored colour, the current text read by the parameter's
    // converter, then the same text as a Qt colour name such as "red". If none fits, the swatch
    // keeps its colour.
    if (const QColor *value = mp_Parameter->getNativeValue<QColor>()) {
        mp_Frame->setColor(*value);
        return;
    }
    const QString text = currentText();
    if (text.isEmpty())
        return;
    // Parsing in a clone lets a default be shown without giving the parameter a value.
    std::unique_ptr<AbstractParameter> scratch(mp_Parameter->cloneParameter());
    if (scratch && scratch->castString(text)) {
        if (const QColor *parsed = scratch->getNativeValue<QColor>()) {
            mp_Frame->setColor(*parsed);
            return;
        }
    }
    const QColor named(text);
    if (named.isValid())
        mp_Frame->setColor(named);
}

QColorParameterPanelFactory::QColorParameterPanelFactory() = default;
QColorParameterPanelFactory::~QColorParameterPanelFactory() = default;

ParameterPanel *QColorParameterPanelFactory::createPanel(AbstractParameter *parameter)
{
    auto *panel = new QColorParameterPanel(parameter);
    // Registering lets a Notifier on this factory refresh the swatch. The panel has no parent yet,
    // so the caller must give it one or delete it.
    registerPanel(panel);
    return panel;
}

} // namespace main
} // namespace qel
