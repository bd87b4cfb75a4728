#pragma once

#include "quarrow/QuarrowExport.h"
#include "quarrow/report/form/Form.h"

#include <QGraphicsScene>

namespace qel {
namespace main {
class Event;
}
namespace diagram {
namespace report {
namespace graphics {

class GraphicsPage;

/// The page scene of one form: one page item per page, stacked top to bottom 3 mm apart
/// and left-aligned, each with one item per element (members of groups are siblings of
/// their group's item). Display modes: 1 printing, 2 viewing and export (default),
/// 3 editing (grid, margins, hidden elements get items too).
///
/// Follows the form's "PAGE_ADDED", "PAGE_REMOVED", "GROUP_ADDED" and each page's
/// "PAGE_GEOMETRY_CHANGED"; a rebuild (removal, geometry change, new form) emits rebuilt()
/// after the new items exist, so views drop the items they remembered.
/// Thread: the GUI thread, or the thread printing or rendering a private copy of a form.
class QUARROW_EXPORT GraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit GraphicsScene(const Form::Handle &form, QObject *parent = nullptr);
    ~GraphicsScene() override;

    void setForm(const Form::Handle &form);
    Form::Handle getForm() const { return m_Form; }
    void setMode(int mode);
    int getMode() const { return m_Mode; }
    /// The page items in page order.
    QList<GraphicsPage *> getPageItems() const;

    /// Gap between stacked pages, millimetres.
    static constexpr qreal PageGap = 3;

signals:
    /// Every item was deleted and made again.
    void rebuilt();

private:
    void build();
    void rebuild();
    GraphicsPage *addPageItem(const Page::Handle &page, qreal top);
    void addElementItems(GraphicsPage *pageItem, const ElementSet &elements);
    /// Members of a group get their items too unless withMembers is false (they have them).
    void addElementItem(GraphicsPage *pageItem, const Element::Handle &element, bool withMembers = true);
    void updateSceneRect();
    void listenToForm();
    void pageAdded(const qel::main::Event *event);
    void groupAdded(const qel::main::Event *event);

    Form::Handle m_Form;
    int m_Mode = 2;
};

} // namespace graphics
} // namespace report
} // namespace diagram
} // namespace qel
