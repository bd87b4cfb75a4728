#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrPointer.h"
#include "quarrow/report/elements/Element.h"
#include "quarrow/report/form/DataRecord.h"
#include "quarrow/report/form/Defaults.h"
#include "quarrow/report/form/Page.h"
#include "quarrow/report/scripts/Scriptable.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class QIODevice;
class QPaintDevice;
class QPrinter;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace diagram {
namespace report {

class LoadVisitor;
class SaveVisitor;

/// A printable report: pages of positioned elements, the form's scripts, an optional
/// defaults block of template elements and an optional data record, kept as the report
/// XML (root "form", version "0.1"). Reference counted; passed as VyrPointer handles.
///
/// Thread: the thread that owns it (the GUI thread for windows); events it fires
/// ("PAGE_ADDED", "PAGE_REMOVED", category "Diagram") reach their listeners synchronously.
///
/// Reading refuses XML larger than xml::MaxXmlBytes and documents that declare DTD
/// entities; "src" images are read only from the folder of the report file being read
/// (loadFromFile), never for forms from projects, strings or peers.
class QUARROW_EXPORT Form : public qel::util::VyrMemoryManaged<Form>, public Scriptable
{
public:
    using Handle = qel::util::VyrPointer<Form>;
    /// Gives the paint device of new forms (the GUI installs the desktop's); none by default.
    using PaintDeviceProvider = std::function<QPaintDevice *()>;
    /// Gives a new data record (or null) for each run of a form that has none of its own;
    /// none by default (the diagram module installs the collision results).
    using RecordProvider = std::function<DataRecord *()>;

    Form();
    /// Deep copy: scripts and pages cloned, defaults cloned, the data record shared.
    Form(const Form &other);
    /// Shallow: the same pages, defaults and record.
    Form &operator=(const Form &other);
    ~Form() override;

    Form *clone() const;
    QObject *createScriptObject() override;
    /// Runs the pages' after-load scripts in page order, then the form's, in a process of
    /// their own (scriptsandbox: the kernel bounds its memory and time, which checks
    /// inside the engine cannot do for a native call) and takes the scripted pages and
    /// defaults in; a run stopped at a limit leaves the form as it was. A form without
    /// scripts is left alone. Runs on the application thread; from any other thread it
    /// waits until it ran there.
    void executeScripts();
    using Scriptable::executeScripts;
    /// The run itself, in this process: a fresh engine with the limits of a ScriptRun. The
    /// process that runs report scripts calls it; nothing else may, since nothing in it
    /// bounds what one native call of the engine takes.
    void executeScriptsHere();
    /// Takes the pages and defaults of scripted (the form read back from a scripted run)
    /// in place of its own, firing "PAGE_REMOVED" and "PAGE_ADDED"; keeps its scripts,
    /// data record, background image and paint device. modified is the scripted form's flag.
    void takeScriptedContent(Form *scripted, bool modified);
    /// Whether the form or one of its pages carries a script.
    bool holdsScripts() const;
    /// A deep copy with its scripts run: the form as it is shown, printed and exported
    /// (page counters filled in), while the form itself keeps its placeholders for editing
    /// and saving. Held by a handle while the scripts run, which may hand it around. A form
    /// without a data record of its own runs with a fresh one of the record provider, so
    /// its scripts read the program's current records (and lay out its defaults by them).
    Handle scriptedCopy() const;
    static void setDefaultPaintDeviceProvider(PaintDeviceProvider provider);
    static void setRecordProvider(RecordProvider provider);

    /// Appends a page the form does not hold yet, gives it the background image and paint
    /// device and fires "PAGE_ADDED".
    void addPage(Page *page);
    void removePage(const Page *page);
    const std::deque<Page::Handle> &getPages() const { return m_Pages; }
    bool hasPage(const Page *page) const;
    Element::Handle findElement(const Element *element) const;
    Page::Handle findPageFor(const Element::Handle &element) const;

    /// The defaults, made empty on first call.
    Defaults *getDefaults();
    DataRecord *getDataRecord() const { return m_DataRecord.get(); }
    void setDataRecord(DataRecord *record) { m_DataRecord = record; }
    const QImage &getBackgroundImage() const { return m_BackgroundImage; }
    void setBackgroundImage(const QImage &image);
    QPaintDevice *getPaintDevice() const { return mp_PaintDevice; }
    void setPaintDevice(QPaintDevice *device);

    bool isModified() const;
    void setModified(bool modified);
    /// Empties the pages, defaults, data record and the form's scripts; not modified.
    void reset();

    /// The comments that stood before and after the form element when it was read (the
    /// report template offers two), written back in place by save; at most
    /// xml::MaxKeptComments of xml::MaxKeptCommentChars together (xml::commentsNotKept
    /// counts what a read leaves out). Readers that do not know them skip them.
    const QStringList &getCommentsBefore() const { return m_CommentsBefore; }
    const QStringList &getCommentsAfter() const { return m_CommentsAfter; }

    bool load(QIODevice *device, LoadVisitor *visitor = nullptr);
    /// Reads the text itself (as UTF-8 from memory).
    bool load(const QString &xml, LoadVisitor *visitor = nullptr);
    /// Reads a report file; its folder is where "src" images may come from. The after-load
    /// scripts run only when the caller asks (no load runs scripts by itself).
    bool loadFromFile(const QString &path, bool executeScriptsAfterLoad = false);
    bool save(QIODevice *device, SaveVisitor *visitor = nullptr);
    /// Writes into memory; on success *result holds the text, on failure it is unchanged.
    bool save(QString *result, SaveVisitor *visitor = nullptr);
    bool saveToFile(const QString &path);

    /// Prints pages of a private copy through a page scene in mode 1, each page into the
    /// printer's paper (or page, usePageRect) rectangle; the range is the printer's. Called
    /// on another thread, runs on the application thread and waits there.
    void print(QPrinter *printer, bool adjustOrientation, bool usePageRect, bool paperSizeFromPage);
    /// Renders pages fromPage..toPage (1-based, inclusive; 0 = first / last) of a private
    /// copy onto the device, stacked without gaps at the device's logical resolution.
    void save(QPaintDevice *device, int fromPage, int toPage);
    /// A transparent image that holds the range at dpi; null (and logged) when a side would
    /// exceed MaxImageSide or the pixels do not fit into the available memory.
    QImage createImage(int dpi, int fromPage = 0, int toPage = 0) const;
    /// A printer set up for the form (orientation of the first page, all pages); the
    /// caller owns it.
    QPrinter *createPrinter() const;
    /// The widest page and the summed heights of the range, millimetres; invalid without pages.
    QSizeF getMaxPageSize(int fromPage = 0, int toPage = 0) const;

    /// The largest side of an image that createImage makes, pixels.
    static constexpr int MaxImageSide = 32750;

protected:
    /// Gives every page the form as "form" (kept when set) and runs its scripts.
    void callChildScripts(QScriptEngine *engine, int level) override;

private:
    QRectF newPageSetup(QPrinter *printer, const Page *page, bool adjustOrientation, bool usePageRect,
                        bool paperSizeFromPage) const;
    /// Clamps a 1-based range as rendering reads it; false without pages.
    bool resolveRange(int *fromPage, int *toPage) const;
    bool loadPages(QXmlStreamReader &reader, LoadVisitor *visitor);
    bool savePages(QXmlStreamWriter &writer, SaveVisitor *visitor);
    bool loadFrom(QIODevice *device, LoadVisitor *visitor, const QString &folder);

    std::deque<Page::Handle> m_Pages;
    qel::util::VyrPointer<DataRecord> m_DataRecord;
    qel::util::VyrPointer<Defaults> m_Defaults;
    QImage m_BackgroundImage;
    QPaintDevice *mp_PaintDevice = nullptr;
    QStringList m_CommentsBefore;
    QStringList m_CommentsAfter;
    bool m_Modified = false;
};

} // namespace report
} // namespace diagram
} // namespace qel
