// The report editor's additions to the form: new elements for the design view to place,
// grouping and ungrouping, pages.
#include "quarrow/gui/editor/ReportEditor.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/gui/DiagramSettingsDialog.h"
#include "quarrow/gui/EditableSceneView.h"
#include "quarrow/gui/PageSetupDialog.h"
#include "quarrow/report/elements/ElementDrawing.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementImage.h"
#include "quarrow/report/elements/ElementLine.h"
#include "quarrow/report/elements/ElementSvgDiagram.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/elements/ElementTriangle.h"
#include "quarrow/report/xml/XmlFormat.h"
#include "snelling/commands/GrabImage.h"

#include <QFile>
#include <QImage>

#include <mutex>
#include <set>
#include <typeinfo>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

namespace {

// Guards the chooser held by diagramChooser(). The reference that function returns carries no
// lock, so take this mutex before reading or replacing the chooser through it.
std::mutex g_ChooserMutex;
ReportEditor::DiagramChooser &diagramChooser()
{
    static ReportEditor::DiagramChooser chooser;
    return chooser;
}

/// Sizes an element of the editor's defaults: 20 × 20 millimetres, both sides explicit.
template <class E>
E *sized(E *element)
{
    element->setSize(20, 20);
    return element;
}

} // namespace

void ReportEditor::setDiagramChooser(DiagramChooser chooser)
{
    std::lock_guard<std::mutex> lock(g_ChooserMutex);
    diagramChooser() = std::move(chooser);
}

void ReportEditor::addText()
{
    auto *text = new ElementText();
    text->setText(QStringLiteral("New Text"));
    text->setStyle(QStringLiteral("font:12pt 'Arial';"));
    mp_DesignView->setNewElement(text);
}

void ReportEditor::addLine()
{
    auto *line = new ElementLine();
    line->setLineWidth(1.0f);
    mp_DesignView->setNewElement(sized(line));
}

void ReportEditor::addTriangle()
{
    auto *triangle = new ElementTriangle();
    triangle->setLineWidth(1.0f);
    // The corners span a 10 by 10 box: the tip at (5, 0) over a base from (0, 10) to (10, 10). The
    // element's own size of 20 by 20 is set apart from them by sized().
    triangle->setP1(QPointF(5, 0));
    triangle->setP2(QPointF(10, 10));
    triangle->setP3(QPointF(0, 10));
    mp_DesignView->setNewElement(sized(triangle));
}

void ReportEditor::addRectangle()
{
    auto *rectangle = static_cast<ElementDrawing *>(ElementDrawing::createRectangle());
    rectangle->setLineWidth(1.0f);
    mp_DesignView->setNewElement(sized(rectangle));
}

void ReportEditor::addCircle()
{
    auto *ellipse = static_cast<ElementDrawing *>(ElementDrawing::createEllipse());
    ellipse->setLineWidth(1.0f);
    mp_DesignView->setNewElement(sized(ellipse));
}

void ReportEditor::addImage()
{
    const QString path = chooseFile(tr("Add Image"), false, imageFilters());
    if (path.isEmpty())
        return;
    QFile file(path);
    // The size is tested before opening so that an oversized file is not read at all, and the read
    // below is capped as well in case the file grows in between. A refused file ends the action
    // without a message.
    if (file.size() > xml::MaxImageBytes || !file.open(QIODevice::ReadOnly))
        return;
    // The model's checked reader: its size and pixel caps hold for files as for forms.
    const QImage image = ElementImage::decodeImage(file.read(xml::MaxImageBytes));
    if (image.isNull())
        return;
    auto *element = new ElementImage();
    element->setImage(image);
    mp_DesignView->setNewElement(element);
}

void ReportEditor::addGrabbedImage()
{
    qel::gui::ScenePanel *panel = mp_ScenePanel.data();
    if (!panel)
        return;
    const int height = grabHeight(panel->width(), panel->height());
    // Catches both the 0 of a refused panel and a strip one pixel high. A panel of 1920 x 1080
    // gives 1080 / 1920 * 4960 = 2790 and passes.
    if (height < 2) {
        QEL_LOG(qel::log::Warning, "report", "Target picture (%d x %d) size is to small!", GrabWidth, height);
        return;
    }
    const qel::math::Matrix<double, 4, 4> transform = panel->getScaledTransformMatrix();
    QImage image(GrabWidth, height, QImage::Format_ARGB32);
    if (image.isNull()) {
        QEL_LOG(qel::log::Warning, "report", "Couldn't create image buffer with size (%d x %d)", GrabWidth, height);
        return;
    }
    image.setDotsPerMeterX(GrabDotsPerMetre);
    image.setDotsPerMeterY(GrabDotsPerMetre);
    auto *grab = new qel::commands::grab::GrabImage(&image, &transform, panel);
    // The command holds the addresses of two locals, image and transform, so it has to be finished
    // with both when this call returns: the element takes the image right after it.
    qel::main::Overseer::getInstance()->getCommandProcessor()->processCommand(grab, 2, false);
    auto *element = new ElementImage();
    element->setImage(image);
    mp_DesignView->setNewElement(element);
}

int ReportEditor::grabHeight(int panelWidth, int panelHeight)
{
    // A panel of no width (or one so flat or so tall that the picture would be a line or
    // beyond an image's side) is refused before anything divides or allocates.
    if (panelWidth <= 0 || panelHeight <= 0)
        return 0;
    const float height = float(panelHeight) / float(panelWidth) * float(GrabWidth);
    // Compared while still a float, because a very narrow, tall panel can give a height no int can
    // hold and converting that would be undefined. The negated test also refuses NaN.
    if (!(height <= float(Form::MaxImageSide)))
        return 0;
    // Truncates: a panel of 10000 x 3 gives 1.488 and so 1, which addGrabbedImage refuses.
    return int(height);
}

void ReportEditor::addDiagram()
{
    qel::gui::Viewer *viewer = qel::gui::Viewer::getInstance();
    const qel::scene::SceneElement::Handle root = viewer->getGlobalScene()->getRootNode();
    const size_t models =
        root ? root->findAllChildsOfType(qel::scene::SceneVCGModel::TypeName, true).size() : size_t(0);
    if (models < 2) {
        QEL_LOG(qel::log::Warning, "report", "A diagram needs at least two models");
        return;
    }
    DiagramChooser chooser;
    {
        // Copied under the lock but called after its release: a chooser that itself calls
        // setDiagramChooser would otherwise wait for a mutex its own thread holds.
        std::lock_guard<std::mutex> lock(g_ChooserMutex);
        chooser = diagramChooser();
    }
    qel::diagram::diagrams::Diagram *diagram = nullptr;
    if (chooser) {
        diagram = chooser();
    } else {
        qel::gui::diagram::DiagramSettingsDialog dialog(nullptr);
        // The diagram is used after the dialog has left this block, so it must not be owned by the
        // dialog. A dialog not accepted leaves null, which ends the action like a cancelled
        // chooser.
        if (dialog.exec() == QDialog::Accepted)
            diagram = dialog.getDiagram();
    }
    if (!diagram)
        return;
    diagram->calculatePaintBaseValues();
    auto *element = new ElementSvgDiagram();
    element->setDiagram(diagram);
    mp_DesignView->setNewElement(element);
}

// Moves the elements off their page into one new group on that page. The first element with a page
// decides which page it is: with A and C on page 1 and B on page 2, the list A, B, C groups A and
// C, and B stays where it is with a warning. Elements the form does not know are skipped.
void ReportEditor::groupElements(QList<const Element *> elements)
{
    Page::Handle page;
    std::vector<Element::Handle> members;
    for (const Element *element : elements) {
        // The handle keeps the element alive between its removal from the page and its entry into
        // the group.
        const Element::Handle handle = m_Form->findElement(element);
        if (!handle)
            continue;
        if (!page)
            page = m_Form->findPageFor(handle);
        if (!page)
            continue;
        if (!page->hasElement(handle.get())) {
            QEL_LOG(qel::log::Warning, "report", "You can only group elements on the same page");
            continue;
        }
        page->removeElement(handle.get());
        members.push_back(handle);
    }
    if (members.empty())
        return;
    auto *group = new ElementGroup();
    const Element::Handle hold(group);
    group->setName(QString());
    group->addElements(members);
    page->addElement(group);
    // The pair lives on this stack frame, so a listener may use the event's data only while
    // fireEvent runs.
    std::pair<ElementGroup *, Page *> data(group, page.get());
    qel::main::Event event(qel::events::diagram::GROUP_ADDED, &data, m_Form.get(), false);
    qel::main::EventManager::getInstance()->fireEvent(&event);
}

void ReportEditor::ungroupElement(const Element *element)
{
    // Null is tested first because typeid of a dereferenced null pointer throws. The exact type is
    // required: a class derived from ElementGroup is not taken apart here.
    if (!element || typeid(*element) != typeid(ElementGroup))
        return;
    const Element::Handle handle = m_Form->findElement(element);
    if (!handle)
        return;
    const Page::Handle page = m_Form->findPageFor(handle);
    if (!page)
        return;
    const auto *group = static_cast<const ElementGroup *>(element);
    // A list of its own, so the loop does not depend on the group's container while the members
    // change hands, and its handles keep them alive once the group is removed.
    const std::vector<Element::Handle> members = group->getElements().elements();
    for (const Element::Handle &member : members)
        page->addElement(member.get());
    page->removeElement(element);
}

void ReportEditor::addPage()
{
    auto *page = new Page(210, 297);
    page->setMargin(20);
    m_Form->addPage(page);
}

void ReportEditor::removePage(const Page *page)
{
    m_Form->removePage(page);
}

void ReportEditor::editPage(const Page *page)
{
    // A page that has left the form is ignored. The const_cast is needed because the slot receives
    // a const page while the dialog edits it in place.
    if (!page || !m_Form->hasPage(page))
        return;
    PageSetupDialog dialog(nullptr);
    dialog.setupPage(const_cast<Page *>(page));
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
