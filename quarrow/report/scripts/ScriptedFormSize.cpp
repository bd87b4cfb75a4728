/*
 * Measures a form and compares two such measurements to decide whether a scripted form may take
 * the place of the one before it. Measuring goes over the pages and the defaults block, descends
 * into groups, and gathers the figures in one Size. The comparison sees only the two Size values,
 * so the first has to be taken before the scripts change the form.
 */
#include "quarrow/report/scripts/ScriptedFormSize.h"

#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementSet.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/form/Defaults.h"
#include "quarrow/report/form/Form.h"

#include <algorithm>

namespace qel {
namespace diagram {
namespace report {
namespace scriptedform {

namespace {

/// Adds the elements of the set (groups with their children; groups nest at most
/// xml::MaxGroupDepth deep, as the reader reads them).
void add(const ElementSet &elements, Size *size)
{
    for (const Element::Handle &element : elements) {
        // A group counts as an element itself besides its children: a group of three texts adds
        // four.
        ++size->elements;
        if (const auto *text = dynamic_cast<const ElementText *>(element.get())) {
            // The length is in QString's UTF-16 code units, so a character outside the basic plane
            // counts as two.
            const qint64 length = text->getText().size();
            size->longestText = std::max(size->longestText, length);
            size->textCharacters += length;
        } else if (const auto *group = dynamic_cast<const ElementGroup *>(element.get())) {
            add(group->getElements(), size);
        }
    }
}

} // namespace

Size measure(Form *form)
{
    Size size;
    // Without a form all figures stay zero.
    if (!form)
        return size;
    size.pages = qint64(form->getPages().size());
    for (const Page::Handle &page : form->getPages())
        add(page->getElements(), &size);
    if (Defaults *defaults = form->getDefaults())
        add(defaults->getElements(), &size);
    return size;
}

bool fits(const Size &before, const Size &scripted, QString *why)
{
    QString reason;
    // The first bound passed gives the reason, and reaching a bound is still allowed: from 10
    // pages, 1010 pass and 1011 are refused.
    if (scripted.pages > before.pages + MaxAddedPages)
        reason = QStringLiteral("it returned %1 pages; a report script may add at most %2")
                     .arg(scripted.pages)
                     .arg(MaxAddedPages);
    else if (scripted.elements > before.elements + MaxAddedElements)
        reason = QStringLiteral("it returned %1 elements; a report script may add at most %2")
                     .arg(scripted.elements)
                     .arg(MaxAddedElements);
    else if (scripted.longestText > std::max(before.longestText, MaxTextLength))
        reason = QStringLiteral("it returned a text of %1 characters; a text may have at most %2")
                     .arg(scripted.longestText)
                     .arg(std::max(before.longestText, MaxTextLength));
    else if (scripted.textCharacters > before.textCharacters + MaxAddedTextCharacters)
        reason = QStringLiteral("it returned texts of %1 characters in all; a report script may add at most %2")
                     .arg(scripted.textCharacters)
                     .arg(MaxAddedTextCharacters);
    if (reason.isEmpty())
        return true;
    // The reason is optional for the caller and written only on refusal; otherwise the string
    // keeps what it held.
    if (why)
        *why = reason;
    return false;
}

} // namespace scriptedform
} // namespace report
} // namespace diagram
} // namespace qel
