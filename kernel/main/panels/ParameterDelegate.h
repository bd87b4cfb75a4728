#pragma once

#include "kernel/KernelExport.h"

#include <QMetaType>
#include <QStyledItemDelegate>

namespace qel {
namespace main {
class AbstractParameter;
}
} // namespace qel

Q_DECLARE_METATYPE(qel::main::AbstractParameter *)

namespace qel {
namespace main {

/// Edits a parameter shown in an item view: a cell holding the parameter under
/// AbstractParameterRole gets the parameter's own panel as editor; a confirmed entry is
/// written into the parameter and the cell shows the parameter's text. Other cells are
/// edited as usual.
class KERNEL_EXPORT ParameterDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int AbstractParameterRole = Qt::UserRole + 0x5100;

    explicit ParameterDelegate(QObject *parent = nullptr);

    /// Registers the parameter pointer type under "qel::main::AbstractParameter*".
    static int registerMetaType();
    static AbstractParameter *parameterOf(const QModelIndex &index);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};

} // namespace main
} // namespace qel
