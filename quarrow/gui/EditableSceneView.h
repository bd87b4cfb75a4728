#pragma once

#include "quarrow/QuarrowExport.h"
#include "quarrow/graphics/GraphicsElement.h"
#include "quarrow/gui/SceneView.h"
#include "quarrow/report/elements/Element.h"

#include <QList>
#include <QMetaType>
#include <QRectF>

namespace qel {
namespace diagram {
namespace report {
class Page;
namespace graphics {
class GraphicsElement;
class GraphicsItem;
}
namespace gui {

/// The "Design" view of the report editor: places a new element with the next left click
/// on a page, selects one element by click (repeated clicks cycle through stacked ones; a
/// group member selects its group) and several by a Shift drag (group members never),
/// deletes with Delete, groups with G and ungroups with Shift+G, and offers element and
/// page context menus. Tells the editor what happened through its signals; the model
/// changes of grouping, ungrouping and pages are the editor's.
///
/// The selected item, the multi-selection and the page items it remembers are plain
/// pointers into the scene; the view drops them all whenever the scene rebuilds itself.
/// Thread: the GUI thread. The scene belongs to the caller and must outlive the view.
class QUARROW_EXPORT EditableSceneView : public SceneView
{
    Q_OBJECT
public:
    EditableSceneView(graphics::GraphicsScene *scene, QWidget *parent = nullptr);
    ~EditableSceneView() override;

    /// The element the next left click on a page places (counted reference); null cancels.
    void setNewElement(Element *element);
    /// The element waiting to be placed, or null.
    Element *getNewElement() const { return m_NewElement.get(); }
    /// The element of the selected item, or null.
    Element *getSelectedElement() const;

    /// A drag shorter than this (Manhattan length, view pixels) is a click.
    static constexpr int DragDistance = 5;

signals:
    void deselected();
    void elementSelected();
    void groupElements(QList<const qel::diagram::report::Element *> elements);
    void ungroupElement(const qel::diagram::report::Element *element);
    void addNewPage();
    void removePage(const qel::diagram::report::Page *page);
    void editPage(const qel::diagram::report::Page *page);

private slots:
    void removePage();
    void pageProperties();
    void selectGraphicsElement();
    void deleteGraphicsElement();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    void placeNewElement(QMouseEvent *event);
    void clickSelect();
    void finishRubberBand();
    /// Removes the item (and, for a group, its members' items) and its element.
    void deleteItem(graphics::GraphicsElement *item);
    void forgetSelection();
    void sceneRebuilt();
    graphics::GraphicsElement *itemOfAction() const;

    graphics::GraphicsElement *selectedItem() const;

    QPoint m_Press;
    /// An element item (compared only, never used after the scene dropped it).
    QGraphicsItem *mp_Selected = nullptr;
    graphics::GraphicsPage *mp_PlacingPage = nullptr;
    Element::Handle m_NewElement;
    graphics::GraphicsPage *mp_MenuPage = nullptr;
    QRectF m_RubberBand;
    bool m_Banding = false;
    QList<QGraphicsItem *> m_MultiSelection;
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel

Q_DECLARE_METATYPE(const qel::diagram::report::Element *)
Q_DECLARE_METATYPE(QList<const qel::diagram::report::Element *>)
Q_DECLARE_METATYPE(const qel::diagram::report::Page *)
Q_DECLARE_METATYPE(qel::diagram::report::graphics::GraphicsElement *)
