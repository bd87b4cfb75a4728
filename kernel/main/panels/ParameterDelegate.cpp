#include "kernel/main/panels/ParameterDelegate.h"

#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/panels/ParameterPanelFactory.h"

#include <algorithm>

namespace qel {
namespace main {

ParameterDelegate::ParameterDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    registerMetaType();
}

int ParameterDelegate::registerMetaType()
{
    static const int id = qRegisterMetaType<AbstractParameter *>("qel::main::AbstractParameter*");
    return id;
}

AbstractParameter *ParameterDelegate::parameterOf(const QModelIndex &index)
{
    const QVariant value = index.data(AbstractParameterRole);
    return value.canConvert<AbstractParameter *>() ? value.value<AbstractParameter *>() : nullptr;
}

QWidget *ParameterDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    AbstractParameter *parameter = parameterOf(index);
    if (!parameter)
        return QStyledItemDelegate::createEditor(parent, option, index);
    ParameterPanel *panel = DefaultParameterPanelFactory::panelFor(parameter);
    panel->setParent(parent);
    panel->setAutoFillBackground(true);
    connect(panel, &ParameterPanel::editingFinished, this, [this, panel] {
        emit const_cast<ParameterDelegate *>(this)->commitData(panel);
    });
    return panel;
}

void ParameterDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *panel = qobject_cast<ParameterPanel *>(editor)) {
        panel->updateWidget();
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ParameterDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *panel = qobject_cast<ParameterPanel *>(editor);
    if (!panel) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    AbstractParameter *parameter = panel->getParameter();
    // An entry the parameter refuses leaves both the parameter and the cell unchanged.
    if (parameter && panel->confirmParameter() && panel->setParameter())
        model->setData(index, parameter->castBack(), Qt::EditRole);
}

void ParameterDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                             const QModelIndex &) const
{
    // A panel with buttons needs more than a text row: it gets at least the height its
    // children need (reaching over the next rows while it edits), else they get no room.
    QRect rect = option.rect;
    rect.setHeight(std::max(rect.height(), editor->minimumSizeHint().height()));
    editor->setGeometry(rect);
}

} // namespace main
} // namespace qel
