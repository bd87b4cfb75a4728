/*
 * Builds the scene for a form and keeps it in step with that form's events. build() registers the
 * form listeners, stacks one item per page and hangs the element items below it. A page or group
 * added later is fitted in on its own, while a page removal or geometry change goes through
 * rebuild(), which deletes the items and makes them again. The current mode is handed to new items
 * as they are made, and setMode() passes a change on to the existing ones.
 */
#include "quarrow/graphics/GraphicsScene.h"

#include "kernel/main/events/EventManager.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/graphics/GraphicsPage.h"
#include "quarrow/report/elements/ElementGroup.h"

#include <algorithm>
#include <utility>

namespace qel {
namespace diagram {
namespace report {
namespace graphics {

namespace {

qel::main::EventManager *events()
{
    return qel::main::EventManager::getInstance();
}

} // namespace

// An invalid handle is replaced by a new empty form, so the other methods use m_Form without
// testing it.
GraphicsScene::GraphicsScene(const Form::Handle &form, QObject *parent) : QGraphicsScene(parent), m_Form(form)
{
    if (!m_Form.valid())
        m_Form = new Form();
    setBackgroundBrush(Qt::darkGray);
    build();
}

GraphicsScene::~GraphicsScene()
{
    // Comes first so that no event can call back into the scene while its items are being deleted.
    events()->unregisterAllEventFunctionsOf(this);
    // Items unregister their own functions; delete them while the form still lives.
    clear();
}

void GraphicsScene::setForm(const Form::Handle &form)
{
    using namespace qel::events::diagram;
    // The listeners are tied to the old form as sender, so they must go before m_Form changes;
    // build() registers them again for the form then in place.
    for (qel::events::EventId id : {PAGE_ADDED, PAGE_REMOVED, GROUP_ADDED})
        events()->unregisterEventFunction(id, this, m_Form.get());
    if (form.valid() && form != m_Form)
        m_Form = form;
    rebuild();
}

void GraphicsScene::setMode(int mode)
{
    if (mode == m_Mode)
        return;
    m_Mode = mode;
    // items() returns a flat list with child items included, so element items get the mode as well
    // as their pages.
    for (QGraphicsItem *item : items()) {
        if (auto *graphicsItem = dynamic_cast<GraphicsItem *>(item))
            graphicsItem->setMode(mode);
    }
    update();
}

QList<GraphicsPage *> GraphicsScene::getPageItems() const
{
    QList<GraphicsPage *> pages;
    for (QGraphicsItem *item : items(Qt::AscendingOrder)) {
        if (auto *page = dynamic_cast<GraphicsPage *>(item))
            pages.append(page);
    }
    // Pages are stacked downwards without overlap, so sorting by y gives the page order.
    std::sort(pages.begin(), pages.end(), [](GraphicsPage *a, GraphicsPage *b) { return a->y() < b->y(); });
    return pages;
}

void GraphicsScene::listenToForm()
{
    using namespace qel::events::diagram;
    const Form *form = m_Form.get();
    // build() runs again on every rebuild, and these checks keep a function from being registered
    // twice for the same form.
    if (!events()->isRegisteredFor(PAGE_ADDED, this, form))
        events()->registerEventFunction(PAGE_ADDED, this, &GraphicsScene::pageAdded, form);
    if (!events()->isRegisteredFor(PAGE_REMOVED, this, form))
        events()->registerEventFunction(PAGE_REMOVED, [this](qel::main::Event *) { rebuild(); }, this, form);
    if (!events()->isRegisteredFor(GROUP_ADDED, this, form))
        events()->registerEventFunction(GROUP_ADDED, this, &GraphicsScene::groupAdded, form);
}

void GraphicsScene::build()
{
    listenToForm();
    qreal top = 0;
    for (const Page::Handle &page : m_Form->getPages()) {
        addPageItem(page, top);
        // Each page starts below the previous one plus the gap: after two pages 297 mm high, the
        // third starts at 2 × (297 + 3) = 600.
        top += page->getPageHeight() + PageGap;
    }
    updateSceneRect();
}

void GraphicsScene::rebuild()
{
    // The page items' registrations go with the items; the form's stay.
    for (const Page::Handle &page : m_Form->getPages())
        events()->unregisterEventFunction(qel::events::diagram::PAGE_GEOMETRY_CHANGED, this, page.get());
    clear();
    build();
    // Emitted last, so that receivers find the new items when they look them up.
    emit rebuilt();
}

GraphicsPage *GraphicsScene::addPageItem(const Page::Handle &page, qreal top)
{
    auto *item = new GraphicsPage(page);
    item->setPos(0, top);
    item->setMode(m_Mode);
    // The element items are attached before the page enters the scene, so one addItem() brings in
    // the whole tree.
    addElementItems(item, page->getElements());
    addItem(item);
    const Page *sender = page.get();
    if (!events()->isRegisteredFor(qel::events::diagram::PAGE_GEOMETRY_CHANGED, this, sender))
        events()->registerEventFunction(qel::events::diagram::PAGE_GEOMETRY_CHANGED,
                                        [this](qel::main::Event *) { rebuild(); }, this, sender);
    return item;
}

void GraphicsScene::addElementItems(GraphicsPage *pageItem, const ElementSet &elements)
{
    for (const Element::Handle &element : elements)
        addElementItem(pageItem, element);
}

void GraphicsScene::addElementItem(GraphicsPage *pageItem, const Element::Handle &element, bool withMembers)
{
    // Returns before the group branch, so outside mode 3 a hidden group leaves out its members
    // too, whatever their own visibility.
    if (!element->isVisible() && m_Mode != 3)
        return;
    GraphicsItem *item = element->createGraphics();
    if (!item)
        return;
    item->setParentItem(pageItem);
    item->setPos(element->getPosition());
    item->setMode(m_Mode);
    if (withMembers && element->isGroup()) {
        // Members are parented to the page item, not to the group's item, so their positions are
        // applied relative to the page.
        if (auto *group = dynamic_cast<ElementGroup *>(element.get()))
            addElementItems(pageItem, group->getElements());
    }
}

void GraphicsScene::updateSceneRect()
{
    QRectF all;
    qreal top = 0;
    for (const Page::Handle &page : m_Form->getPages()) {
        all = all.united(QRectF(QPointF(0, top), page->getPageSize()));
        top += page->getPageHeight() + PageGap;
    }
    if (all.isNull())
        all = QRectF(0, 0, 0, 0);
    // The gap also surrounds the stack: a single 210 × 297 page gives a scene rectangle from (-3,
    // -3) to (213, 300).
    setSceneRect(all.adjusted(-PageGap, -PageGap, PageGap, PageGap));
}

void GraphicsScene::pageAdded(const qel::main::Event *event)
{
    const auto *added = static_cast<const Page *>(event->getData());
    // Walks the pages to find the new one's offset; the item is made only if the form already
    // lists the page.
    qreal top = 0;
    for (const Page::Handle &page : m_Form->getPages()) {
        if (page.get() == added) {
            addPageItem(page, top);
            break;
        }
        top += page->getPageHeight() + PageGap;
    }
    updateSceneRect();
}

void GraphicsScene::groupAdded(const qel::main::Event *event)
{
    const auto *data = static_cast<const std::pair<ElementGroup *, Page *> *>(event->getData());
    if (!data || !data->first)
        return;
    for (GraphicsPage *pageItem : getPageItems()) {
        if (pageItem->getPage().get() == data->second) {
            // The event carries a raw pointer, wrapped here in a handle. Members are left out
            // because their items are already on the page, and a second set would be painted over
            // the first.
            addElementItem(pageItem, Element::Handle(data->first), false);
            return;
        }
    }
}

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
