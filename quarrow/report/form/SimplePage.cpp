/*
 * Arranges a page as header, content and footer groups and lays them out again when the format
 * changes. The page's element set keeps the groups alive, while the three pointers are shortcuts
 * that each copy has to look up anew. Header and footer are created on first request, without an
 * event or modified flag.
 */
#include "quarrow/report/form/SimplePage.h"

#include "kernel/util/Logger.h"
#include "quarrow/report/elements/ElementGroup.h"

namespace qel {
namespace diagram {
namespace report {

SimplePage::SimplePage(float width, float height) : Page(width, height)
{
    // Must come before getContentSize(): a 210 x 297 page then has a content size of 170 x 257.
    setMargin(20);
    mp_Content = new ElementGroup(QStringLiteral("pagecontent"));
    mp_Content->setPosition(20, 20);
    mp_Content->setSize(getContentSize());
    insertElementDirectly(mp_Content);
}

SimplePage::SimplePage(const Page &page) : Page(page)
{
    // The base copy has cloned the elements, so the groups are looked up among the clones. A
    // section not found stays null.
    mp_Header = sectionGroup(QStringLiteral("pageheader"));
    mp_Content = sectionGroup(QStringLiteral("pagecontent"));
    mp_Footer = sectionGroup(QStringLiteral("pagefooter"));
}

SimplePage::~SimplePage() = default;

Page *SimplePage::clone() const
{
    // The cast selects the constructor that looks the groups up; the implicit copy constructor
    // would keep pointers to this page's groups.
    return new SimplePage(static_cast<const Page &>(*this));
}

ElementGroup *SimplePage::sectionGroup(const QString &id) const
{
    const Element::Handle found = findElement(id);
    // The isGroup() test makes the static_cast valid; another element with this id yields null.
    return found && found->isGroup() ? static_cast<ElementGroup *>(found.get()) : nullptr;
}

ElementGroup *SimplePage::getHeaderGroup()
{
    if (!mp_Header) {
        mp_Header = new ElementGroup(QStringLiteral("pageheader"));
        mp_Header->setPosition(20, 0);
        mp_Header->setSize(float(getContentSize().width()), 20);
        insertElementDirectly(mp_Header);
    }
    return mp_Header;
}

ElementGroup *SimplePage::getFooterGroup()
{
    if (!mp_Footer) {
        mp_Footer = new ElementGroup(QStringLiteral("pagefooter"));
        mp_Footer->setPosition(20, getPageHeight() - 20);
        mp_Footer->setSize(float(getContentSize().width()), 20);
        insertElementDirectly(mp_Footer);
    }
    return mp_Footer;
}

// Has to run after the page is resized but before the group is, since it compares with the group's
// old right edge. Going from 210 to 297 wide, that edge is 190 and the content now ends at 277: a
// member at x = 100 with width 90 grows to 177, one with width 80 stays.
void SimplePage::widenRightAligned(ElementGroup *group) const
{
    const float right = group->getX() + group->getWidth();
    const float contentRight = float(getContentRect().right());
    const std::vector<Element::Handle> members = group->getElements().elements();
    for (const Element::Handle &member : members) {
        if (member->getX() + member->getWidth() == right)
            member->setWidth(contentRight - member->getX());
    }
}

void SimplePage::setSize(int format, int orientation)
{
    float shortSide = 0, longSide = 0;
    if (format == 0) {
        shortSide = 148.5f;
        longSide = 210.0f;
    } else if (format == 1) {
        shortSide = 210.0f;
        longSide = 297.0f;
    } else {
        QEL_LOG(qel::log::Warning, "", "Unknown pagesize specified!");
        // Leaves before anything is changed.
        return;
    }
    if (orientation == 1)
        setPageSize(longSide, shortSide);
    else
        setPageSize(shortSide, longSide);
    const float contentWidth = float(getContentSize().width());
    if (mp_Header) {
        widenRightAligned(mp_Header);
        mp_Header->setSize(contentWidth, 20);
    }
    if (mp_Content) {
        widenRightAligned(mp_Content);
        // On a 210 x 297 page with margins of 20 this is 257 - 40 = 217.
        mp_Content->setSize(contentWidth, float(getContentSize().height()) - 40);
    }
    if (mp_Footer) {
        widenRightAligned(mp_Footer);
        // The footer hangs on the page height, so it moves as well: to y = 190 on a page 210 high.
        mp_Footer->setPosition(20, getPageHeight() - 20);
        mp_Footer->setSize(contentWidth, 20);
    }
}

} // namespace report
} // namespace diagram
} // namespace qel
