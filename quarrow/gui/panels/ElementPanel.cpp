/*
 * Shows the parameters of one report element as an editable two-column tree and keeps tree and
 * element in step. The constructor builds the rows; a value cell carries its parameter's pointer,
 * and m_Cells leads back from parameter to cell. An edit runs from the cell through itemChanged
 * into the parameter and is then announced by the element, while a change made elsewhere arrives
 * as ELEMENT_CHANGED and rewrites the cells. The panel keeps plain pointers, so the element and
 * its parameters must outlive its use of them.
 */
#include "quarrow/gui/panels/ElementPanel.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/panels/ParameterDelegate.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/report/elements/Element.h"

#include <QScrollArea>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

using qel::main::AbstractParameter;
using qel::main::ParameterDelegate;

ElementPanel::ElementPanel(Element *element) : mp_Element(element)
{
    ParameterDelegate::registerMetaType();
    auto *layout = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    mp_View = new QTreeView();
    scroll->setWidget(mp_View);
    mp_Model = new QStandardItemModel(0, 2, mp_View);
    mp_View->setModel(mp_Model);
    connect(mp_Model, &QStandardItemModel::itemChanged, this, &ElementPanel::itemChanged);
    mp_View->setRootIsDecorated(false);
    mp_View->setHeaderHidden(true);
    mp_View->setExpandsOnDoubleClick(false);
    mp_View->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    mp_View->setItemDelegateForColumn(1, new ParameterDelegate(mp_View));

    // Sets in ascending order of their names, parameters in the set's order.
    std::vector<const qel::main::ParameterSet *> sets;
    for (const auto &set : element->getParameterSets())
        sets.push_back(set.get());
    QStringList names = element->getParameterSetNames();
    std::vector<int> order(sets.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Sorts indices because names[i] belongs to sets[i] and both lists must stay paired: the names
    // "Text", "Frame" give the order 1, 0. The comparison is case-sensitive, so "Zoom" comes
    // before "angle".
    std::sort(order.begin(), order.end(), [&names](int a, int b) { return names[a] < names[b]; });
    for (int index : order) {
        const qel::main::ParameterSet *set = sets[size_t(index)];
        auto *setRow = new QStandardItem(names[index]);
        setRow->setFlags(Qt::ItemIsEnabled);
        auto *empty = new QStandardItem();
        empty->setFlags(Qt::NoItemFlags);
        for (size_t i = 0; i < set->size(); ++i) {
            AbstractParameter *parameter = set->getParameter(i);
            auto *name = new QStandardItem(parameter->getParameterName());
            name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            auto *value = new QStandardItem(parameter->castBack());
            value->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
            value->setData(QVariant::fromValue(parameter), ParameterDelegate::AbstractParameterRole);
            setRow->appendRow({name, value});
            m_Cells.insert(parameter, value);
        }
        // Added only when complete: items outside a model emit no itemChanged, so filling the
        // cells does not write back into the parameters.
        mp_Model->appendRow({setRow, empty});
    }
    mp_View->expandAll();
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::diagram::ELEMENT_CHANGED, this,
                                                                  &ElementPanel::elementChanged, element);
}

ElementPanel::~ElementPanel()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

QStandardItem *ElementPanel::cellOf(const AbstractParameter *parameter) const
{
    return m_Cells.value(parameter);
}

void ElementPanel::itemChanged(QStandardItem *item)
{
    auto *parameter = item->data(ParameterDelegate::AbstractParameterRole).value<AbstractParameter *>();
    if (!parameter)
        return;
    const QString text = item->text();
    // Text the parameter cannot take leaves its value alone; the cell shows what was typed until
    // elementChanged next refreshes it.
    if (!parameter->isCastable(text))
        return;
    parameter->castString(text);
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    // Reached when elementChanged rewrites a cell during an event; announcing the change again
    // from here would answer one event with another.
    if (events->isEventRunning())
        return;
    // The page items follow the element; the panel itself already shows the value.
    events->ignoreEvent(qel::events::diagram::ELEMENT_CHANGED, this, true, mp_Element);
    mp_Element->informChanged();
    // Must follow each ignore above, or the panel would miss later changes to its element.
    events->ignoreEvent(qel::events::diagram::ELEMENT_CHANGED, this, false, mp_Element);
}

void ElementPanel::elementChanged(const qel::main::Event *)
{
    for (auto it = m_Cells.cbegin(); it != m_Cells.cend(); ++it)
        it.value()->setText(it.key()->castBack());
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
