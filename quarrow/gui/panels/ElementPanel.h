#pragma once

#include "quarrow/QuarrowExport.h"

#include <QMap>
#include <QWidget>

class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace qel {
namespace main {
class AbstractParameter;
class Event;
}
namespace diagram {
namespace report {
class Element;
namespace gui {

/// The property panel of one report element: its parameter sets as a two-column tree
/// (name, value). An edited value goes straight into the element (its storage is bound to
/// the parameter) and is reported as one "ELEMENT_CHANGED"; the panel follows the
/// element's own changes (a move in the page view, a script) without reporting them again.
/// Lives in the element's "Element Properties" dock, which the element owns.
/// Thread: the GUI thread.
class QUARROW_EXPORT ElementPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ElementPanel(Element *element);
    ~ElementPanel() override;

    QTreeView *getView() const { return mp_View; }
    QStandardItemModel *getModel() const { return mp_Model; }
    /// The value cell showing the parameter, or null.
    QStandardItem *cellOf(const qel::main::AbstractParameter *parameter) const;

private slots:
    void itemChanged(QStandardItem *item);

private:
    void elementChanged(const qel::main::Event *event);

    Element *mp_Element;
    QTreeView *mp_View;
    QStandardItemModel *mp_Model;
    QMap<const qel::main::AbstractParameter *, QStandardItem *> m_Cells;
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
