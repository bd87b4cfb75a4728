#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/form/Page.h"

namespace qel {
namespace diagram {
namespace report {

class ElementGroup;

/// A page with the three section groups "pageheader", "pagecontent" and "pagefooter"
/// and the standard sizes A5 (format 0) and A4 (format 1); the collision reports are built
/// of these. The sections belong to the page's element set; the pointers do not own them.
class QUARROW_EXPORT SimplePage : public Page
{
public:
    /// Margins 20 on all sides and the content group at (20, 20) over the content size.
    SimplePage(float width, float height);
    /// A copy of the page taking its section groups by id.
    explicit SimplePage(const Page &page);
    ~SimplePage() override;

    Page *clone() const override;

    ElementGroup *getContentGroup() const { return mp_Content; }
    /// Made on first use at (20, 0), content width by 20.
    ElementGroup *getHeaderGroup();
    /// Made on first use at (20, page height - 20), content width by 20.
    ElementGroup *getFooterGroup();
    /// Format 0 (148.5 x 210) or 1 (210 x 297), orientation 1 landscape, otherwise
    /// portrait; lays the sections out again.
    void setSize(int format, int orientation);

private:
    ElementGroup *sectionGroup(const QString &id) const;
    /// Widens the members whose right edge is the group's right edge to the content's.
    void widenRightAligned(ElementGroup *group) const;

    ElementGroup *mp_Header = nullptr;
    ElementGroup *mp_Content = nullptr;
    ElementGroup *mp_Footer = nullptr;
};

} // namespace report
} // namespace diagram
} // namespace qel
