/*
 * Turns mouse and key input on a report scene into placing, selecting, deleting and grouping of
 * elements. A press only records its position; the move handler then decides between rubber band
 * and panning, and the release handler places the waiting element, selects by click or closes the
 * band. A non-null m_NewElement switches the mouse handlers to placing mode. Remembered items are
 * raw pointers, so they are looked up in the scene again or cleared before items go away. Elements
 * are held by counted handles wherever their item is deleted, or may be dropped, before the work
 * with them ends.
 */
#include "quarrow/gui/EditableSceneView.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"
#include "kernel/util/Logger.h"
#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/graphics/GraphicsPage.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/graphics/items/GraphicsGroup.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/form/Form.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

using graphics::GraphicsElement;
using graphics::GraphicsPage;

namespace {

// Name of the dynamic property that ties a context menu action to its item; contextMenuEvent
// writes it and itemOfAction reads it.
const char *const ItemProperty = "GraphicsElement";

// Returns the first page in the list. QGraphicsView::items(pos) lists the topmost item first, so
// for a mouse position this is the uppermost page; null means the position is on no page.
GraphicsPage *firstPage(const QList<QGraphicsItem *> &items)
{
    for (QGraphicsItem *item : items) {
        if (auto *page = dynamic_cast<GraphicsPage *>(item))
            return page;
    }
    return nullptr;
}

} // namespace

EditableSceneView::EditableSceneView(graphics::GraphicsScene *scene, QWidget *parent) : SceneView(scene, parent)
{
    // The static initialiser runs once, however many views are made. It registers the pointer
    // types by name so that queued signals and QVariant can carry them.
    static const int registered = [] {
        qRegisterMetaType<GraphicsElement *>("GraphicsElement*");
        qRegisterMetaType<const Element *>("const qel::diagram::report::Element*");
        qRegisterMetaType<QList<const Element *>>("QList<const qel::diagram::report::Element*>");
        qRegisterMetaType<const Page *>("const qel::diagram::report::Page*");
        return 0;
    }();
    Q_UNUSED(registered)
    setAttribute(Qt::WA_MouseTracking);
    // Mouse events reach the view through its viewport. Without tracking there, moves with no
    // button held would not arrive, and the placing cursor would not follow the pointer.
    viewport()->setMouseTracking(true);
    if (scene)
        connect(scene, &graphics::GraphicsScene::rebuilt, this, &EditableSceneView::sceneRebuilt);
}

EditableSceneView::~EditableSceneView() = default;

void EditableSceneView::setNewElement(Element *element)
{
    // The handle doubles as the mode flag: while it is set, clicks place the element instead of
    // selecting, and no context menu opens.
    m_NewElement = element;
    if (!element) {
        mp_PlacingPage = nullptr;
        viewport()->unsetCursor();
    }
}

// Searches the scene for the remembered pointer and casts only a match, so a stale pointer is
// never dereferenced. Call it again after anything that may change the scene instead of keeping
// the result.
GraphicsElement *EditableSceneView::selectedItem() const
{
    if (!mp_Selected || !scene())
        return nullptr;
    for (QGraphicsItem *item : scene()->items()) {
        if (item == mp_Selected)
            return dynamic_cast<GraphicsElement *>(item);
    }
    return nullptr;
}

Element *EditableSceneView::getSelectedElement() const
{
    GraphicsElement *item = selectedItem();
    return item ? item->getElement().get() : nullptr;
}

// Only clears, because the old items may no longer be touched. It sends no signal, and
// m_NewElement stays, so an element waiting to be placed survives a rebuild.
void EditableSceneView::sceneRebuilt()
{
    // Every item the view remembered is gone with the old items.
    mp_Selected = nullptr;
    mp_PlacingPage = nullptr;
    mp_MenuPage = nullptr;
    m_MultiSelection.clear();
    m_Banding = false;
    m_RubberBand = QRectF();
}

void EditableSceneView::forgetSelection()
{
    mp_Selected = nullptr;
    m_MultiSelection.clear();
}

void EditableSceneView::mousePressEvent(QMouseEvent *event)
{
    // A null m_Press means that no click is pending; the release handler then neither places nor
    // selects.
    m_Press = QPoint();
    if (m_NewElement) {
        if (event->buttons() == Qt::LeftButton)
            m_Press = event->pos();
        return;
    }
    if (event->buttons() != Qt::LeftButton) {
        SceneView::mousePressEvent(event);
        return;
    }
    m_Banding = false;
    m_RubberBand = QRectF();
    if (!m_MultiSelection.isEmpty()) {
        m_MultiSelection.clear();
        // The selection rectangles are painted in drawForeground, so the foreground layer has to
        // be redrawn once the list is empty.
        scene()->invalidate(sceneRect(), QGraphicsScene::ForegroundLayer);
    }
    if (event->modifiers() == Qt::ShiftModifier) {
        const QPointF at = mapToScene(event->pos());
        // The band starts with zero size in scene coordinates, so it stays attached to the content
        // if the view scrolls.
        m_RubberBand = QRectF(at, at);
        m_Banding = true;
    } else {
        for (QGraphicsItem *item : items(event->pos())) {
            if (item->flags() & QGraphicsItem::ItemIsMovable) {
                // A sizing frame or handle: Qt drags it.
                forgetLastPress();
                // Calls the Qt base class directly, past SceneView. m_Press is still null here, so
                // the release that ends this drag does not also select.
                QGraphicsView::mousePressEvent(event);
                return;
            }
        }
    }
    // The press is not passed on yet: whether it becomes a click, a band or a pan is known only
    // after a move or the release.
    m_Press = event->pos();
}

void EditableSceneView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_NewElement) {
        mp_PlacingPage = firstPage(items(event->pos()));
        viewport()->setCursor(mp_PlacingPage ? Qt::CrossCursor : Qt::ForbiddenCursor);
        return;
    }
    // With a press at (100, 100), a move to (103, 101) has length 4 and is still a click; (103,
    // 102) reaches 5 and starts the drag.
    if (event->buttons() == Qt::LeftButton && !m_Press.isNull()
        && (event->pos() - m_Press).manhattanLength() >= DragDistance) {
        if (event->modifiers() == Qt::ShiftModifier && m_Banding) {
            m_RubberBand.setBottomRight(mapToScene(event->pos()));
            scene()->invalidate(sceneRect(), QGraphicsScene::ForegroundLayer);
        } else {
            // A longer drag pans from here on.
            m_Banding = false;
            m_RubberBand = QRectF();
            // Clearing m_Press sends the following moves straight to SceneView, which receives
            // this move as its delayed press. Letting go of Shift during a band drag ends up here
            // as well.
            m_Press = QPoint();
            SceneView::mousePressEvent(event);
        }
        return;
    }
    SceneView::mouseMoveEvent(event);
}

void EditableSceneView::mouseReleaseEvent(QMouseEvent *event)
{
    // On a release, buttons() no longer contains the released button, so NoButton means that it
    // was the last one held. The right button cancels placing this way.
    if (event->button() == Qt::RightButton && event->buttons() == Qt::NoButton && m_NewElement) {
        setNewElement(nullptr);
    } else if (event->button() == Qt::LeftButton && event->buttons() == Qt::NoButton && !m_Press.isNull()) {
        if (m_NewElement) {
            placeNewElement(event);
        } else if (!m_Banding) {
            if ((event->pos() - m_Press).manhattanLength() < DragDistance)
                clickSelect();
        } else {
            // A Shift click that never reached DragDistance also comes here. Its band has no area
            // and intersects nothing, so the multi-selection stays empty.
            finishRubberBand();
        }
    }
    SceneView::mouseReleaseEvent(event);
}

// Places the waiting element on the page under the release point, computed afresh because the
// pointer may have moved since the last move event. A click beside the pages leaves the element
// waiting, so the user can try again; if no graphics can be made, placing ends.
void EditableSceneView::placeNewElement(QMouseEvent *event)
{
    mp_PlacingPage = firstPage(items(event->pos()));
    if (!mp_PlacingPage) {
        QEL_LOG(qel::log::Warning, "report", "You cannot put a new element at this place.");
        return;
    }
    viewport()->unsetCursor();
    GraphicsPage *pageItem = mp_PlacingPage;
    // This second handle keeps the element alive after m_NewElement is cleared.
    const Element::Handle element = m_NewElement;
    graphics::GraphicsItem *item = element->createGraphics();
    if (!item) {
        QEL_LOG(qel::log::Error, "report", "Could not create graphics for new element!");
        m_NewElement = nullptr;
        return;
    }
    element->setPosition(pageItem->mapFromScene(mapToScene(event->pos())));
    const Page::Handle page = pageItem->getPage();
    // Room is measured from the new position, so setPosition has to come first. With the content's
    // right edge at 500 and x at 450, an element 100 wide is cut to 50.
    const float room = float(page->getContentRect().right()) - element->getX();
    if (element->getWidth() > room)
        element->setWidth(room);
    page->addElement(element.get());
    item->setParentItem(pageItem);
    // Item positions are relative to the parent, which matches the page coordinates computed
    // above.
    item->setPos(element->getPosition());
    item->setMode(pageItem->getMode());
    m_NewElement = nullptr;
    mp_PlacingPage = nullptr;
}

// Picks the topmost selectable item that is not yet selected. With A lying above B and A marked
// selected, the click picks B, and the next one picks A again. If nothing else is under the
// pointer, the click just clears the selection.
void EditableSceneView::clickSelect()
{
    GraphicsElement *previous = selectedItem();
    const QList<QGraphicsItem *> under = items(m_Press);
    QGraphicsItem *candidate = nullptr;
    for (QGraphicsItem *item : under) {
        if ((item->flags() & QGraphicsItem::ItemIsSelectable) && !item->isSelected()) {
            candidate = item;
            break;
        }
    }
    // Deselecting has to wait until the candidate is found; earlier, the previous item would count
    // as unselected and be picked again.
    if (previous)
        previous->select(false);
    mp_Selected = nullptr;

    auto *element = dynamic_cast<GraphicsElement *>(candidate);
    if (element && element->getElement()->getGroup()) {
        const ElementGroup *group = element->getElement()->getGroup();
        for (QGraphicsItem *item : under) {
            auto *groupItem = dynamic_cast<graphics::GraphicsGroup *>(item);
            // The group's own item must also lie under the press. If that group was already
            // selected, the loop finds no match and the click ends as a deselection.
            if (groupItem && groupItem->getElement().get() == group && groupItem != previous) {
                groupItem->select(true);
                mp_Selected = groupItem;
                emit elementSelected();
                return;
            }
        }
    } else if (element && element != previous) {
        element->select(true);
        mp_Selected = element;
        emit elementSelected();
        return;
    }
    emit deselected();
}

void EditableSceneView::finishRubberBand()
{
    // A drag up or to the left gives negative sizes: from (50, 50) to (10, 20) the band is -40 by
    // -30, and normalized() turns it into 40 by 30 at (10, 20).
    const QRectF band = m_RubberBand.normalized();
    m_MultiSelection.clear();
    for (QGraphicsItem *item : scene()->items(Qt::DescendingOrder)) {
        auto *element = dynamic_cast<GraphicsElement *>(item);
        // Touching the band is enough; an element need not lie inside it. Leaving out group
        // members also ensures that deleting the chosen items one by one never meets an item
        // already deleted along with its group.
        if (element && !element->getElement()->getGroup() && element->sceneBoundingRect().intersects(band))
            m_MultiSelection.append(item);
    }
    scene()->invalidate(sceneRect(), QGraphicsScene::ForegroundLayer);
    m_Banding = false;
    m_RubberBand = QRectF();
}

void EditableSceneView::mouseDoubleClickEvent(QMouseEvent *event)
{
    GraphicsElement *selected = selectedItem();
    if (!selected)
        return;
    // The release that ends the double click would otherwise run clickSelect and move the
    // selection on to another item.
    m_Press = QPoint();
    sendDoubleClick(selected, event);
}

// Deletes the items first and then takes the element off the first page that has it. Sends no
// signal; callers emit deselected themselves.
void EditableSceneView::deleteItem(GraphicsElement *item)
{
    // The item is deleted before the page lookup, so this handle has to keep the element alive
    // until the end.
    const Element::Handle element = item->getElement();
    QList<GraphicsElement *> members;
    if (element->isGroup()) {
        for (QGraphicsItem *candidate : scene()->items()) {
            auto *member = dynamic_cast<GraphicsElement *>(candidate);
            if (member && member->getElement()->getGroup() == element.get())
                members.append(member);
        }
    }
    // removeItem hands ownership to the caller, so the delete has to follow.
    scene()->removeItem(item);
    delete item;
    for (GraphicsElement *member : members) {
        scene()->removeItem(member);
        delete member;
    }
    if (auto *pages = dynamic_cast<graphics::GraphicsScene *>(scene())) {
        for (const Page::Handle &page : pages->getForm()->getPages()) {
            if (page->hasElement(element.get())) {
                page->removeElement(element.get());
                break;
            }
        }
    }
    // The remembered pointers may refer to items just deleted, and drawForeground would use those
    // in the multi-selection.
    forgetSelection();
}

// Delete prefers the single selection to the multi-selection and ignores the event when both are
// empty, so that a parent widget may handle it.
void EditableSceneView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        if (GraphicsElement *selected = selectedItem()) {
            deleteItem(selected);
            emit deselected();
        } else if (!m_MultiSelection.isEmpty()) {
            // A copy is needed because deleteItem clears m_MultiSelection, which would otherwise
            // change under the loop.
            QList<GraphicsElement *> chosen;
            for (QGraphicsItem *item : m_MultiSelection)
                chosen.append(dynamic_cast<GraphicsElement *>(item));
            for (GraphicsElement *item : chosen) {
                if (item)
                    deleteItem(item);
            }
            forgetSelection();
            scene()->invalidate(sceneRect(), QGraphicsScene::ForegroundLayer);
            emit deselected();
        } else {
            event->ignore();
            return;
        }
        event->accept();
        return;
    }
    // This test has to precede the plain G test, which checks no modifiers and would take Shift+G
    // for grouping.
    if (event->key() == Qt::Key_G && event->modifiers() == Qt::ShiftModifier) {
        GraphicsElement *selected = selectedItem();
        if (selected && selected->getElement()->isGroup()) {
            // The handle keeps the group valid for the receivers of ungroupElement, since its item
            // is already deleted by then.
            const Element::Handle group = selected->getElement();
            scene()->removeItem(selected);
            delete selected;
            forgetSelection();
            emit deselected();
            emit ungroupElement(group.get());
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_G) {
        if (!m_MultiSelection.isEmpty()) {
            QList<const Element *> elements;
            // The signal carries raw pointers, so these handles keep the elements alive while
            // receivers run, even if one of them rebuilds the scene.
            std::vector<Element::Handle> held;
            for (QGraphicsItem *item : m_MultiSelection) {
                if (auto *element = dynamic_cast<GraphicsElement *>(item)) {
                    held.push_back(element->getElement());
                    elements.append(element->getElement().get());
                }
            }
            // Cleared before the signal, so no item pointers are left over if a receiver changes
            // the scene.
            m_MultiSelection.clear();
            scene()->invalidate(sceneRect(), QGraphicsScene::ForegroundLayer);
            emit groupElements(elements);
        }
        event->accept();
        return;
    }
    SceneView::keyReleaseEvent(event);
}

// Builds one submenu for each element under the pointer, and a page menu if a page lies there too.
// While an element waits to be placed, no menu opens, since the right button then cancels.
void EditableSceneView::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_NewElement) {
        event->ignore();
        return;
    }
    mp_MenuPage = nullptr;
    const QList<QGraphicsItem *> under = items(event->pos());
    if (under.isEmpty()) {
        QGraphicsView::contextMenuEvent(event);
        return;
    }
    auto *popup = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    for (QGraphicsItem *item : under) {
        if (auto *page = dynamic_cast<GraphicsPage *>(item)) {
            mp_MenuPage = page;
            continue;
        }
        auto *element = dynamic_cast<GraphicsElement *>(item);
        if (!element)
            continue;
        QMenu *menu = element->getElement()->createContextMenu();
        // Items that cannot be selected keep their own menu but get neither "Select" nor "Remove".
        if (element->flags() & QGraphicsItem::ItemIsSelectable) {
            QAction *select = menu->addAction(tr("Select"));
            select->setProperty(ItemProperty, QVariant::fromValue(element));
            connect(select, &QAction::triggered, this, &EditableSceneView::selectGraphicsElement);
            QAction *remove = menu->addAction(tr("Remove"));
            remove->setProperty(ItemProperty, QVariant::fromValue(element));
            connect(remove, &QAction::triggered, this, &EditableSceneView::deleteGraphicsElement);
        }
        menu->setTitle(element->getElement()->getName());
        popup->addMenu(menu);
        // addMenu(QMenu *) does not take ownership, so the submenu's lifetime is tied to the popup
        // here.
        connect(popup, &QObject::destroyed, menu, &QObject::deleteLater);
    }
    if (mp_MenuPage) {
        QMenu *pageMenu = popup->addMenu(tr("Page"));
        connect(pageMenu->addAction(tr("New")), &QAction::triggered, this, &EditableSceneView::addNewPage);
        // The cast picks the slot without arguments, since removePage is also the name of a
        // signal.
        connect(pageMenu->addAction(tr("Remove")), &QAction::triggered, this,
                static_cast<void (EditableSceneView::*)()>(&EditableSceneView::removePage));
        connect(pageMenu->addAction(tr("Properties")), &QAction::triggered, this, &EditableSceneView::pageProperties);
    }
    popup->popup(event->globalPos());
}

GraphicsElement *EditableSceneView::itemOfAction() const
{
    // sender() is valid only inside a slot called by a signal, so this works only from the menu
    // slots. The stored pointer is compared, not dereferenced.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || !scene())
        return nullptr;
    auto *wanted = action->property(ItemProperty).value<GraphicsElement *>();
    // Only an item still in the scene is used (a rebuild may have dropped it).
    for (QGraphicsItem *item : scene()->items()) {
        if (auto *element = dynamic_cast<GraphicsElement *>(item)) {
            if (element == wanted)
                return element;
        }
    }
    return nullptr;
}

void EditableSceneView::selectGraphicsElement()
{
    GraphicsElement *item = itemOfAction();
    if (!item)
        return;
    if (GraphicsElement *selected = selectedItem())
        selected->select(false);
    mp_Selected = nullptr;
    // Climbs to the outermost group: for an element in group A, itself inside group B, B gets
    // selected. If no item shows that element, the old selection stays cleared and deselected is
    // sent.
    const Element *outermost = item->getElement().get();
    while (outermost->getGroup())
        outermost = outermost->getGroup();
    for (QGraphicsItem *candidate : scene()->items()) {
        auto *element = dynamic_cast<GraphicsElement *>(candidate);
        if (element && element->getElement().get() == outermost) {
            element->select(true);
            mp_Selected = element;
            emit elementSelected();
            return;
        }
    }
    emit deselected();
}

void EditableSceneView::deleteGraphicsElement()
{
    if (GraphicsElement *item = itemOfAction()) {
        deleteItem(item);
        emit deselected();
    }
}

void EditableSceneView::pageProperties()
{
    if (mp_MenuPage)
        emit editPage(mp_MenuPage->getPage().get());
    mp_MenuPage = nullptr;
}

void EditableSceneView::removePage()
{
    if (qelSettings()->value(QStringLiteral("settings/minorsecurityquestions"), 1).toBool()) {
        const QMessageBox::StandardButton answer = qel::main::Questions::ask(
            tr("Delete page"), tr("Are you sure you want delete the selected page?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // Tested after the question, because a scene rebuild while it is open clears mp_MenuPage.
    if (mp_MenuPage) {
        // The removal rebuilds the scene, which drops the page item.
        const Page::Handle page = mp_MenuPage->getPage();
        mp_MenuPage = nullptr;
        // The argument selects the signal, not this slot again.
        emit removePage(page.get());
    }
}

void EditableSceneView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QGraphicsView::drawForeground(painter, rect);
    painter->save();
    if (m_Banding) {
        QPen pen(Qt::black);
        // A cosmetic pen keeps its width in pixels at every zoom level.
        pen.setCosmetic(true);
        pen.setStyle(Qt::DashLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(m_RubberBand.normalized());
    }
    QPen green(Qt::green);
    green.setCosmetic(true);
    painter->setPen(green);
    painter->setBrush(Qt::NoBrush);
    // These items are used without a scene lookup, so a deleted item must leave the list before
    // the next repaint.
    for (QGraphicsItem *item : m_MultiSelection)
        painter->drawRect(item->sceneBoundingRect());
    painter->restore();
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
