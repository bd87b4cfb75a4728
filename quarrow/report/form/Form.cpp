/*
 * Holds a report form in memory and moves it between XML, script runs and event listeners. Reading
 * goes through loadFrom, which empties the form, checks size, entities, root and version, and
 * leaves the body to loadPages; save writes the parts back through savePages. addPage and
 * removePage keep the page list and fire its events. For display, scriptedCopy clones the form and
 * runs the scripts on the clone, while takeScriptedContent puts the pages of a finished run into a
 * form. The default paint device and the record provider are process-wide slots, each behind its
 * own mutex.
 */
#include "quarrow/report/form/Form.h"
#include "quarrow/report/scripts/ScriptForm.h"
#include "quarrow/report/scripts/ScriptHelpers.h"
#include "quarrow/report/scripts/ScriptPage.h"
#include "quarrow/report/scripts/ScriptRun.h"
#include "quarrow/report/scripts/ScriptSandbox.h"
#include "quarrow/report/scripts/ScriptValues.h"
#include "quarrow/report/elements/ElementFactory.h"
#include "kernel/util/WorkerDelegate.h"
#include <QScriptEngine>

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/StagedFile.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/report/xml/KeptComments.h"
#include "quarrow/report/xml/Visitor.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <mutex>

namespace qel {
namespace diagram {
namespace report {

namespace {

std::mutex g_ProviderMutex;
// A local static is built on first use, so a provider can be installed even while other static
// objects are still being initialised.
Form::PaintDeviceProvider &providerSlot()
{
    static Form::PaintDeviceProvider provider;
    return provider;
}

QPaintDevice *defaultPaintDevice()
{
    std::lock_guard<std::mutex> lock(g_ProviderMutex);
    return providerSlot() ? providerSlot()() : nullptr;
}

std::mutex g_RecordMutex;

Form::RecordProvider &recordSlot()
{
    static Form::RecordProvider provider;
    return provider;
}

DataRecord *providedRecord()
{
    // Copied under the lock but called after it is released: a provider may take its time, or call
    // setRecordProvider itself, without blocking on this mutex.
    Form::RecordProvider provider;
    {
        std::lock_guard<std::mutex> lock(g_RecordMutex);
        provider = recordSlot();
    }
    return provider ? provider() : nullptr;
}

void fire(qel::events::EventId id, Page *page, const Form *form)
{
    // The event lives on the stack and is delivered before this function returns, so a listener
    // must not keep its address.
    qel::main::Event event(id, page, form, false);
    qel::main::EventManager::getInstance()->fireEvent(&event);
}

} // namespace

void Form::setDefaultPaintDeviceProvider(PaintDeviceProvider provider)
{
    std::lock_guard<std::mutex> lock(g_ProviderMutex);
    providerSlot() = std::move(provider);
}

void Form::setRecordProvider(RecordProvider provider)
{
    std::lock_guard<std::mutex> lock(g_RecordMutex);
    recordSlot() = std::move(provider);
}

Form::Form() : mp_PaintDevice(defaultPaintDevice())
{
}

Form::Form(const Form &other)
    : VyrMemoryManaged<Form>(other), Scriptable(other), m_DataRecord(other.m_DataRecord),
      m_BackgroundImage(other.m_BackgroundImage), mp_PaintDevice(other.mp_PaintDevice),
      m_CommentsBefore(other.m_CommentsBefore), m_CommentsAfter(other.m_CommentsAfter)
{
    // The initialiser list has already set the background image and paint device, which addPage
    // hands to each clone. PAGE_ADDED is fired for each of them with the new form.
    for (const Page::Handle &page : other.m_Pages)
        addPage(page->clone());
    if (other.m_Defaults)
        m_Defaults = other.m_Defaults->clone();
    // Must come last: addPage sets the flag, so copying an unmodified form with pages would
    // otherwise leave the copy marked as modified.
    m_Modified = other.m_Modified;
}

Form &Form::operator=(const Form &other)
{
    Scriptable::operator=(other);
    // The handles are copied directly, without addPage, so no page events are fired; a later
    // change to a page shows in both forms.
    m_Pages = other.m_Pages;
    m_Defaults = other.m_Defaults;
    m_DataRecord = other.m_DataRecord;
    m_BackgroundImage = other.m_BackgroundImage;
    mp_PaintDevice = other.mp_PaintDevice;
    m_CommentsBefore = other.m_CommentsBefore;
    m_CommentsAfter = other.m_CommentsAfter;
    m_Modified = other.m_Modified;
    return *this;
}

Form::~Form()
{
    // Registrations tied to this form must not outlive it.
    qel::main::EventManager::getInstance()->unregisterAllListenTo(this);
}

QObject *Form::createScriptObject()
{
    return new ScriptForm(this);
}

void Form::executeScripts()
{
    // The call made on the application thread passes this test and does the work. Capturing this
    // is sound because the calling thread waits for it.
    if (!qel::util::WorkerDelegate::isApplicationThread()) {
        qel::util::WorkerDelegate::invokeSync([this]() { executeScripts(); });
        return;
    }
    if (holdsScripts())
        scriptsandbox::run(this, ScriptRun::budgetMs());
}

bool Form::holdsScripts() const
{
    return !getScripts().empty() ||
           std::any_of(m_Pages.begin(), m_Pages.end(), [](const Page::Handle &page) { return !page->getScripts().empty(); });
}

void Form::takeScriptedContent(Form *scripted, bool modified)
{
    // removePage erases from m_Pages, so the loop walks a copy; its handles also keep the old
    // pages alive until the exchange is finished.
    const std::deque<Page::Handle> old = m_Pages;
    for (const Page::Handle &page : old)
        removePage(page.get());
    // The pages are shared, not cloned, and addPage gives them this form's background image and
    // paint device. scripted must be another form, since this form's own pages are already gone
    // here.
    for (const Page::Handle &page : scripted->m_Pages)
        addPage(page.get());
    m_Defaults = scripted->m_Defaults;
    // Clears the flags of the pages as well as the one addPage set, so that only the flag passed
    // in decides whether the form counts as modified.
    setModified(false);
    m_Modified = modified;
}

void Form::executeScriptsHere()
{
    QScriptEngine engine;
    // The limits have to be in place before the first script is evaluated; likewise, the
    // constructors and helpers below are registered first because scripts may use them from their
    // first line.
    new ScriptRun(&engine);
    ElementFactory::getInstance()->registerScriptConstructors(&engine);
    ScriptPage::registerScript(&engine);
    scripthelpers::registerHelpers(&engine);
    Scriptable::executeScripts(&engine, Script::AFTERLOAD);
}

Form::Handle Form::scriptedCopy() const
{
    Handle copy(clone());
    // A fresh record for each run: scripts walk its detail records forward.
    if (!copy->getDataRecord())
        copy->setDataRecord(providedRecord());
    // No result is reported: when the run is stopped at a limit, the caller gets the copy with its
    // content unscripted.
    copy->executeScripts();
    return copy;
}

void Form::callChildScripts(QScriptEngine *engine, int level)
{
    // A copy: scripts may add or remove pages while the pages run.
    const std::deque<Page::Handle> pages = m_Pages;
    for (const auto &page : pages) {
        QScriptValue self = getScriptValue(engine);
        QScriptValue value = page->getScriptValue(engine);
        // A property that was never set reads as invalid, so a "form" value already present is
        // kept. It has to be set before the page's scripts run, as they reach the form through it.
        if (!value.property(QStringLiteral("form")).isValid())
            scriptvalues::setProperty(value, "form", self);
        page->executeScripts(engine, level);
    }
}

Form *Form::clone() const
{
    return new Form(*this);
}

void Form::addPage(Page *page)
{
    if (!page || hasPage(page))
        return;
    // Taken before the page is passed to other code: a new page may have no other reference, and
    // one taken and dropped there would destroy it. It also keeps the page alive if a listener
    // removes it again during the event.
    const Page::Handle handle(page);
    page->setBackgroundImage(m_BackgroundImage);
    // Listed before the event is fired, so a listener that asks the form already finds the page.
    m_Pages.push_back(handle);
    page->setPaintDevice(mp_PaintDevice);
    fire(qel::events::diagram::PAGE_ADDED, page, this);
    m_Modified = true;
}

void Form::removePage(const Page *page)
{
    const auto found = std::find(m_Pages.begin(), m_Pages.end(), page);
    if (found == m_Pages.end())
        return;
    // Erasing drops the list's reference, perhaps the last one; this handle keeps the page valid
    // for the listeners. The caller's pointer may dangle after the return unless it holds a handle
    // of its own.
    const Page::Handle keep = *found;
    m_Pages.erase(found);
    fire(qel::events::diagram::PAGE_REMOVED, keep.get(), this);
    m_Modified = true;
}

bool Form::hasPage(const Page *page) const
{
    return std::find(m_Pages.begin(), m_Pages.end(), page) != m_Pages.end();
}

Element::Handle Form::findElement(const Element *element) const
{
    // Only pages are searched, so a template element of the defaults block gives an empty handle.
    for (const Page::Handle &page : m_Pages) {
        const Element::Handle found = page->findElement(element);
        if (found)
            return found;
    }
    return Element::Handle();
}

Page::Handle Form::findPageFor(const Element::Handle &element) const
{
    for (const Page::Handle &page : m_Pages) {
        if (page->hasElement(element.get()))
            return page;
    }
    return Page::Handle();
}

Defaults *Form::getDefaults()
{
    // Creating the block does not mark the form as modified, and saving writes nothing for an
    // empty one, so asking for it leaves the XML unchanged.
    if (!m_Defaults)
        m_Defaults = new Defaults();
    return m_Defaults.get();
}

void Form::setBackgroundImage(const QImage &image)
{
    // Kept as well as passed on, because addPage gives it to pages that join later.
    m_BackgroundImage = image;
    for (const Page::Handle &page : m_Pages)
        page->setBackgroundImage(image);
}

void Form::setPaintDevice(QPaintDevice *device)
{
    if (device == mp_PaintDevice)
        return;
    mp_PaintDevice = device;
    for (const Page::Handle &page : m_Pages)
        page->setPaintDevice(device);
}

bool Form::isModified() const
{
    if (m_Modified)
        return true;
    return std::any_of(m_Pages.begin(), m_Pages.end(), [](const Page::Handle &page) { return page->isModified(); });
}

void Form::setModified(bool modified)
{
    m_Modified = modified;
    // Setting the flag marks the form alone, but clearing it must reach the pages too: isModified
    // asks them, and a single marked page would keep the answer true.
    if (!modified) {
        for (const Page::Handle &page : m_Pages)
            page->setModified(false);
    }
}

void Form::reset()
{
    // Cleared directly, without PAGE_REMOVED events. The background image and paint device stay,
    // ready for the pages read next.
    m_Pages.clear();
    m_Defaults.release();
    m_DataRecord.release();
    // The form's scripts go too, so that reading a text gives exactly the form it holds.
    clearScripts();
    m_CommentsBefore.clear();
    m_CommentsAfter.clear();
    m_Modified = false;
}

bool Form::load(QIODevice *device, LoadVisitor *visitor)
{
    return loadFrom(device, visitor, QString());
}

bool Form::load(const QString &xml, LoadVisitor *visitor)
{
    QByteArray bytes = xml.toUtf8();
    // The buffer works on the array itself, so bytes must outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return loadFrom(&buffer, visitor, QString());
}

bool Form::loadFromFile(const QString &path, bool executeScriptsAfterLoad)
{
    const QFileInfo info(path);
    // Checked before loadFrom, which empties the form first: a missing or unreadable file leaves
    // the present content alone.
    if (!info.exists() || !info.isReadable())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (!loadFrom(&file, nullptr, info.absolutePath()))
        return false;
    setModified(false);
    if (executeScriptsAfterLoad)
        executeScripts();
    return true;
}

bool Form::loadFrom(QIODevice *device, LoadVisitor *visitor, const QString &folder)
{
    reset();
    if (!device || !device->isReadable())
        return false;
    if (xml::remainingBytes(device) > xml::MaxXmlBytes) {
        QEL_LOG(qel::log::Warning, "report", "Report XML larger than %lld bytes is not read",
                static_cast<long long>(xml::MaxXmlBytes));
        return false;
    }
    // Named so that it lasts until the function returns; a temporary would be gone before the
    // pages are read and their "src" images looked up.
    const xml::ReadContext context(folder);
    QXmlStreamReader reader(device);
    xml::prepareReader(reader);
    // One object serves both comment loops, so the limits count the comments before and after the
    // form together.
    xml::KeptComments kept;
    while (!reader.atEnd() && !reader.isStartElement()) {
        reader.readNext();
        if (reader.isComment() && kept.offer(reader.text().toString()))
            m_CommentsBefore << reader.text().toString();
        // Tested after each token up to the root. XML allows a document type declaration only
        // before the root element, so no element content has been read when a document is refused
        // here.
        if (xml::declaresEntities(reader)) {
            QEL_LOG(qel::log::Warning, "report", "Report XML must not declare entities");
            reset();
            return false;
        }
    }
    // Also reached for empty or malformed input, where the loop ended without a start tag. A
    // different root, such as "page", is refused without a log entry.
    if (!reader.isStartElement() || reader.name() != QLatin1String("form")) {
        if (reader.hasError())
            QEL_LOG(qel::log::Warning, "report", "%s", qPrintable(reader.errorString()));
        reset();
        return false;
    }
    // The attributes belong to the current token and must be read before loadPages moves the
    // reader on.
    if (!reader.attributes().hasAttribute(QLatin1String("version"))) {
        QEL_LOG(qel::log::Warning, "report", "Version not specified!");
        reset();
        return false;
    }
    const QString version = reader.attributes().value(QLatin1String("version")).toString();
    // Compared as text, not as a number: "0.10" is refused.
    if (version != QLatin1String("0.1")) {
        QEL_LOG(qel::log::Warning, "report", "Version must be 0.1 but is: %s", qPrintable(version));
        reset();
        return false;
    }
    if (!loadPages(reader, visitor)) {
        // Pages added before the failure are dropped again, so a refused body leaves the form
        // empty.
        reset();
        return false;
    }
    // Reading on to the end collects the trailing comments and brings up errors behind the form,
    // such as a second root element.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isComment() && kept.offer(reader.text().toString()))
            m_CommentsAfter << reader.text().toString();
    }
    if (reader.hasError()) {
        QEL_LOG(qel::log::Warning, "report", "%s", qPrintable(reader.errorString()));
        return false;
    }
    // addPage marked the form while reading; content just loaded counts as unmodified.
    setModified(false);
    return true;
}

bool Form::loadPages(QXmlStreamReader &reader, LoadVisitor *visitor)
{
    // Holds the unknown tags that are still open. For form > x > page, x is pushed, the page
    // inside is logged and skipped, the end of x pops it, and the end of form then meets an empty
    // stack and finishes the read.
    std::vector<QString> stack;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // Taken once the start tag has been read and before a loader moves the reader on.
            const qint64 start = reader.characterOffset();
            const QString name = reader.name().toString();
            const bool known = name == QLatin1String("page") || name == QLatin1String("script") ||
                               name == QLatin1String("defaults");
            if (!known) {
                // Its content is skipped: it stays on the stack until its end tag.
                QEL_LOG(qel::log::Warning, "report", "Ignoring tag: %s", qPrintable(name));
                stack.push_back(name);
                continue;
            }
            if (!stack.empty()) {
                QEL_LOG(qel::log::Warning, "report", "Wrong stack size, page-Tag must be on level 1");
                // Consumes everything up to the matching end tag, so the stack needs no entry for
                // it.
                reader.skipCurrentElement();
                continue;
            }
            if (name == QLatin1String("script")) {
                Script *script = Script::load(reader);
                if (script) {
                    addScript(script);
                    if (visitor)
                        visitor->informLoaded(script, start, reader.characterOffset());
                }
            } else if (name == QLatin1String("defaults")) {
                // Null refuses the whole document, whereas a script or page that gives null is
                // merely left out.
                Defaults *defaults = Defaults::load(reader, visitor);
                if (!defaults)
                    return false;
                // A second defaults block replaces the first; the two are not merged.
                m_Defaults = defaults;
                if (visitor)
                    visitor->informLoaded(defaults, start, reader.characterOffset());
            } else {
                Page *page = Page::load(reader, visitor);
                if (page) {
                    addPage(page);
                    if (visitor)
                        visitor->informLoaded(page, start, reader.characterOffset());
                }
            }
        } else if (reader.isEndElement()) {
            // The reader itself reports unbalanced tags, so a name other than "form" here means
            // that a loader stopped inside its element.
            if (stack.empty()) {
                if (reader.name() == QLatin1String("form"))
                    return true;
                QEL_LOG(qel::log::Warning, "report", "Invalid tag found: %s", qPrintable(reader.name().toString()));
                return false;
            }
            stack.pop_back();
        }
    }
    // Input that ends before the form's end tag also arrives here; the reader then carries an
    // error, which loadFrom checks.
    return true;
}

bool Form::save(QIODevice *device, SaveVisitor *visitor)
{
    if (!device || !device->isWritable())
        return false;
    QXmlStreamWriter writer(device);
    writer.setAutoFormatting(true);
    // A negative indent makes Qt write one tab per level.
    writer.setAutoFormattingIndent(-1);
    writer.writeStartDocument(QStringLiteral("1.0"));
    for (const QString &comment : m_CommentsBefore)
        writer.writeComment(comment);
    writer.writeStartElement(QStringLiteral("form"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("0.1"));
    if (!savePages(writer, visitor))
        return false;
    writer.writeEndElement();
    for (const QString &comment : m_CommentsAfter)
        writer.writeComment(comment);
    writer.writeEndDocument();
    // Write errors of the device are collected by the writer and tested once here. By then part of
    // the text may be on the device; the modified flag stays as it was.
    if (writer.hasError())
        return false;
    setModified(false);
    return true;
}

bool Form::savePages(QXmlStreamWriter &writer, SaveVisitor *visitor)
{
    // The order is fixed as defaults, scripts, pages, while loadPages accepts any: a script read
    // after the pages is written ahead of them.
    if (m_Defaults && !m_Defaults->save(writer, visitor))
        return false;
    if (!saveScripts(writer, visitor))
        return false;
    for (const Page::Handle &page : m_Pages) {
        if (!page->save(writer, visitor))
            return false;
    }
    return true;
}

bool Form::save(QString *result, SaveVisitor *visitor)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (visitor)
        visitor->setDevice(&buffer);
    const bool saved = save(&buffer, visitor);
    // The buffer ends with this function, so the visitor must let go of it on failure too.
    if (visitor)
        visitor->setDevice(nullptr);
    if (saved && result)
        *result = QString::fromUtf8(buffer.data());
    return saved;
}

bool Form::saveToFile(const QString &path)
{
    // Written beside the file and moved over it only when complete.
    qel::io::StagedFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // commit is not tried after a failed write, so incomplete text never replaces the target.
    if (!save(&file, nullptr) || !file.commit())
        return false;
    setModified(false);
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
