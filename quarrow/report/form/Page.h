#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrPointer.h"
#include "quarrow/report/elements/ElementSet.h"
#include "quarrow/report/scripts/Scriptable.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPaintDevice;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace diagram {
namespace report {

class LoadVisitor;
class SaveVisitor;

/// One sheet of a report form: size and margins in millimetres, background colour and
/// image, the paint device it hands its elements, its scripts and its elements (kept in
/// read order, each once). Changes fire "PAGE_CHANGED" and "PAGE_GEOMETRY_CHANGED"
/// (category "Diagram") while informing is on; it is off while the page is read.
///
/// Page sizes are kept between xml::MinPageSize and xml::MaxPageSize (a warning says when
/// a size was clamped). Thread: the GUI thread, or the thread reading or writing the form.
class QUARROW_EXPORT Page : public qel::util::VyrMemoryManaged<Page>, public Scriptable
{
public:
    using Handle = qel::util::VyrPointer<Page>;

    Page(float width, float height);
    explicit Page(const QSizeF &size);
    /// Clones the scripts and every element.
    Page(const Page &other);
    /// Shallow: the same elements and scripts.
    Page &operator=(const Page &other);
    ~Page() override;

    virtual Page *clone() const;
    virtual bool save(QXmlStreamWriter &writer, SaveVisitor *visitor = nullptr) const;
    QObject *createScriptObject() override;

    /// Adds the element (the page takes a reference), gives it the paint device, takes it
    /// out of its group and, without explicit width, widens it to the content's right edge.
    void addElement(Element *element);
    void removeElement(const Element *element);
    const ElementSet &getElements() const { return m_Elements; }
    Element::Handle findElement(const QString &id) const;
    Element::Handle findElement(const Element *element) const;
    bool hasElement(const Element *element) const { return m_Elements.contains(element); }
    bool hasElementWithId(const QString &id) const { return findElement(id).valid(); }

    QSizeF getPageSize() const { return QSizeF(m_Width, m_Height); }
    float getPageWidth() const { return m_Width; }
    float getPageHeight() const { return m_Height; }
    QRectF getContentRect() const { return m_ContentRect; }
    QSizeF getContentSize() const { return m_ContentRect.size(); }
    float getMarginTop() const;
    float getMarginRight() const;
    float getMarginBottom() const;
    float getMarginLeft() const;
    void setMargin(float margin);
    void setMargin(float top, float right, float bottom, float left);
    void setPageSize(const QSizeF &size);
    void setPageSize(float width, float height);

    QColor getBackgroundColor() const { return m_BackgroundColor; }
    void setBackgroundColor(const QColor &color);
    const QImage &getBackgroundImage() const { return m_BackgroundImage; }
    void setBackgroundImage(const QImage &image);
    QPaintDevice *getPaintDevice() const { return mp_PaintDevice; }
    void setPaintDevice(QPaintDevice *device);

    bool isModified() const;
    void setModified(bool modified);

    /// Reads a page; the reader stands on the page's start tag. Null when the page's
    /// closing tag is wrong.
    static Page *load(QXmlStreamReader &reader, LoadVisitor *visitor = nullptr);

protected:
    void informChanged();
    /// Inserts an element without events, paint device or width rule (the sections of a
    /// simple page).
    void insertElementDirectly(Element *element);

private:
    static float clampedSize(float value, const char *what);
    /// The content rectangle of the page minus the margins (the whole page when they do
    /// not fit, with a warning).
    void applyMargins(float top, float right, float bottom, float left);

    ElementSet m_Elements;
    QImage m_BackgroundImage;
    QColor m_BackgroundColor = Qt::transparent;
    QPaintDevice *mp_PaintDevice = nullptr;
    bool m_Modified = false;
    float m_Width;
    float m_Height;
    QRectF m_ContentRect;
    bool m_Informing = true;
};

} // namespace report
} // namespace diagram
} // namespace qel
