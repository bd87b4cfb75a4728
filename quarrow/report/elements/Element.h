#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/parameters/CustomDataObject.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrPointer.h"
#include "quarrow/report/scripts/ScriptableObject.h"

#include <QColor>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <memory>

class QMenu;
class QPaintDevice;
class QPoint;
class QWidget;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace main {
class ParameterPanelFactory;
}
namespace diagram {
namespace report {

class ElementGroup;
namespace graphics {
class GraphicsItem;
}

/// Base of every item on a report page: the frame (millimetres), border, background,
/// visibility, id and display name, each held in storage bound to a parameter of the
/// element's parameter sets ("Geometry", "Border", "Background", "Others"), so a panel
/// that edits a parameter edits the element. Reference counted; pages, groups and the
/// defaults hold elements through VyrPointer handles.
///
/// Thread: one thread at a time (the GUI thread, or the thread reading or writing the
/// form); no locks. Changes fire "ELEMENT_CHANGED" (category "Diagram") synchronously
/// while the notify flag is on; loading switches it off.
///
/// In the report editor an element offers a context menu and its property dock
/// ("Element Properties"); both are widgets made by the editor's code (quarrow/gui) on the
/// GUI thread. Scripts see an element through a ScriptElement (text and diagram kinds
/// choose their own).
class QUARROW_EXPORT Element : public qel::util::VyrMemoryManaged<Element>,
                               public ScriptableObject,
                               public qel::util::CustomDataObject
{
public:
    using Handle = qel::util::VyrPointer<Element>;

    Element(const QString &name, const QString &id);
    /// Fresh parameters with the source's values, its explicit flags, id, modified,
    /// is-group and notify flags; no paint device and no group.
    Element(const Element &other);
    Element &operator=(const Element &) = delete;
    ~Element() override;

    virtual Element *clone() const = 0;
    QObject *createScriptObject() override;
    /// A new item that draws the element on a page scene; the caller owns it.
    virtual graphics::GraphicsItem *createGraphics() = 0;
    virtual void setX(float x);
    virtual void setY(float y);
    virtual void setPosition(float x, float y);
    virtual void setWidth(float width);
    virtual void setHeight(float height);
    virtual void setSize(float width, float height);
    /// Recomputes what the kind derives from its content; the base reports the change.
    virtual void adjustSize();
    virtual void setPaintDevice(QPaintDevice *device);
    /// A new menu without parent (the caller owns it) holding "Properties", which shows the
    /// editor dock.
    virtual QMenu *createContextMenu();
    /// The "Element Properties" dock holding this element's panel, registered with the main
    /// window on first use (hidden) and kept; null where there is no main window.
    virtual QWidget *getEditorWidget();
    /// Pops the context menu up at a screen position; the menu deletes itself when closed.
    void showContextMenu(const QPoint &globalPosition);
    /// Shows and raises the editor dock.
    void showEditorPanel();
    /// Reads the element; the reader stands on its start tag and a kind returns true when
    /// it ends on its own end tag.
    virtual bool loadInternal(QXmlStreamReader &reader) = 0;
    virtual bool saveInternal(QXmlStreamWriter &writer) const = 0;
    virtual void loadDefaultAttributes(QXmlStreamReader &reader);
    virtual void saveDefaultAttributes(QXmlStreamWriter &writer) const;

    void setPosition(const QPointF &position) { setPosition(float(position.x()), float(position.y())); }
    void setSize(const QSizeF &size) { setSize(float(size.width()), float(size.height())); }

    float getX() const { return *mp_X; }
    float getY() const { return *mp_Y; }
    float getWidth() const { return *mp_Width; }
    float getHeight() const { return *mp_Height; }
    QPointF getPosition() const { return QPointF(getX(), getY()); }
    QSizeF getSize() const { return QSizeF(getWidth(), getHeight()); }
    float getBorderTop() const { return *mp_BorderTop; }
    float getBorderRight() const { return *mp_BorderRight; }
    float getBorderBottom() const { return *mp_BorderBottom; }
    float getBorderLeft() const { return *mp_BorderLeft; }
    Qt::PenStyle getBorderStyle() const { return Qt::PenStyle(*mp_BorderStyle); }
    QColor getBorderColor() const { return *mp_BorderColor; }
    QColor getBackgroundColor() const { return *mp_BackgroundColor; }
    const QString &getId() const { return m_Id; }
    QString getName() const { return *mp_Name; }
    bool isVisible() const { return *mp_Visible; }
    bool isModified() const { return m_Modified; }
    bool isGroup() const { return m_IsGroup; }
    bool isExplicitWidth() const { return m_ExplicitWidth; }
    bool isExplicitHeight() const { return m_ExplicitHeight; }
    bool isExplicitSize() const { return m_ExplicitWidth && m_ExplicitHeight; }
    ElementGroup *getGroup() const { return mp_Group; }
    QPaintDevice *getPaintDevice() const { return mp_PaintDevice; }

    void setBorderTop(float value);
    void setBorderRight(float value);
    void setBorderBottom(float value);
    void setBorderLeft(float value);
    void setBorderStyle(Qt::PenStyle style);
    void setBorderColor(const QColor &color);
    void setBackgroundColor(const QColor &color);
    void setId(const QString &id);
    void setName(const QString &name);
    void setVisible(bool visible);

    void useExplicitWidth(bool use);
    void useExplicitHeight(bool use);
    void useExplicitSize(bool use);

    /// Fires "ELEMENT_CHANGED" when notifying and marks the element modified.
    void informChanged();
    void setModified(bool modified) { m_Modified = modified; }

    /// Reads the element with notification off; see loadInternal.
    bool load(QXmlStreamReader &reader);
    bool save(QXmlStreamWriter &writer) const { return saveInternal(writer); }

    /// Membership: leaves the current group, joins the given one (null: none).
    void setGroup(ElementGroup *group);

    /// The border-style names and their Qt pen styles ("none" 0 … "dash-dot-dot line" 5).
    static const QMap<QString, int> &borderStyles();

protected:
    /// Stores values without any report (kinds that move their own points).
    void storePosition(float x, float y);
    void storeSize(float width, float height);
    void setExplicitFlags(bool width, bool height);
    void setIsGroup(bool isGroup) { m_IsGroup = isGroup; }
    bool isNotifying() const { return m_Notify; }
    /// Sizes the frame from a picture's natural size: neither side explicit takes it, one
    /// explicit side derives the other with the picture's aspect ratio, both explicit keep
    /// the frame. A natural side of 0 derives nothing (the frame side stays).
    void sizeFromNatural(float naturalWidth, float naturalHeight);
    /// Reads the next item; true when it is the end tag of that name (empty elements).
    static bool readEndTag(QXmlStreamReader &reader, const QString &tag);
    /// Reads the element's text (child elements included, trimmed); true when the reader
    /// then stands on the end tag of that name.
    static bool readText(QXmlStreamReader &reader, const QString &tag, QString *text);

    /// Creates a parameter over T in a set, with its own storage holding the value and
    /// bound to *slot; the parameter owns the storage.
    template <class T>
    void bindParameter(T **slot, const QString &setName, const QString &name, const T &value,
                       qel::main::ParameterPanelFactory *factory = nullptr)
    {
        auto *parameter = new qel::main::Parameter<T>(name, QStringLiteral("noDesc"), QString(), true, factory);
        *slot = new T(value);
        parameter->bindNativeValue(slot);
        addParameter(setName, parameter);
    }
    /// Binds a parameter made by the caller (a subclass of Parameter<T>).
    template <class T>
    void bindParameter(T **slot, const QString &setName, qel::main::Parameter<T> *parameter, const T &value)
    {
        *slot = new T(value);
        parameter->bindNativeValue(slot);
        addParameter(setName, parameter);
    }
    /// Copies the values of this element's own parameters from another element of the same
    /// kind, by set and name (hidden ones included); missing ones are logged.
    void copyParameterValues(const Element &source, const QStringList &setNames);

private:
    void createBaseParameters();
    /// Closes the editor dock and schedules it for deletion (the destructor).
    void releaseEditorDock();

    float *mp_X = nullptr;
    float *mp_Y = nullptr;
    float *mp_Width = nullptr;
    float *mp_Height = nullptr;
    bool m_ExplicitWidth = false;
    bool m_ExplicitHeight = false;
    QString m_Id;
    bool *mp_Visible = nullptr;
    float *mp_BorderTop = nullptr;
    float *mp_BorderRight = nullptr;
    float *mp_BorderBottom = nullptr;
    float *mp_BorderLeft = nullptr;
    int *mp_BorderStyle = nullptr;
    QColor *mp_BorderColor = nullptr;
    QColor *mp_BackgroundColor = nullptr;
    QString *mp_Name = nullptr;
    QPaintDevice *mp_PaintDevice = nullptr;
    bool m_Modified = false;
    ElementGroup *mp_Group = nullptr;
    bool m_IsGroup = false;
    bool m_Notify = true;
    std::unique_ptr<qel::main::ParameterPanelFactory> mp_BorderStyleFactory;
    QPointer<QObject> mp_EditorDock;
};

} // namespace report
} // namespace diagram
} // namespace qel
