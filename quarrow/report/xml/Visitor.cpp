/*
 * Passes on, as Qt signals, which object a form reader or writer has just finished and where it
 * lies in the text. Each report stores the positions first and then emits, so a slot reads them
 * from the visitor during the signal. Loading can hold reports back between startCollection and
 * endCollection, while saving emits at once. The save side also rebuilds the text written so far
 * from the device, decoding only what is new.
 */
#include "quarrow/report/xml/Visitor.h"

#include <QIODevice>
#include <QTextCodec>

namespace qel {
namespace diagram {
namespace report {

Visitor::Visitor(QObject *parent) : QObject(parent)
{
}

Visitor::~Visitor() = default;

void Visitor::setPositions(quint64 start, quint64 end)
{
    m_StartPosition = start;
    m_EndPosition = end;
}

LoadVisitor::LoadVisitor(QObject *parent) : Visitor(parent)
{
}

LoadVisitor::~LoadVisitor() = default;

void LoadVisitor::informLoaded(Defaults *defaults, quint64 start, quint64 end)
{
    report(DefaultsKind, defaults, start, end);
}

void LoadVisitor::informLoaded(Page *page, quint64 start, quint64 end)
{
    report(PageKind, page, start, end);
}

void LoadVisitor::informLoaded(Element *element, quint64 start, quint64 end)
{
    report(ElementKind, element, start, end);
}

void LoadVisitor::informLoaded(Script *script, quint64 start, quint64 end)
{
    report(ScriptKind, script, start, end);
}

void LoadVisitor::report(Kind kind, void *object, quint64 start, quint64 end)
{
    // A queued entry holds a bare pointer, so a reported object must stay alive until
    // endCollection has emitted it.
    const Entry entry{start, end, kind, object};
    if (m_Collecting)
        m_Queue.push_back(entry);
    else
        emitEntry(entry);
}

void LoadVisitor::emitEntry(const Entry &entry)
{
    // Set anew for each entry, since queued reports would otherwise all show the positions of the
    // last one.
    setPositions(entry.start, entry.end);
    switch (entry.kind) {
    case DefaultsKind:
        emit defaultsLoaded(static_cast<Defaults *>(entry.object));
        break;
    case PageKind:
        emit pageLoaded(static_cast<Page *>(entry.object));
        break;
    case ElementKind:
        emit elementLoaded(static_cast<Element *>(entry.object));
        break;
    case ScriptKind:
        emit scriptLoaded(static_cast<Script *>(entry.object));
        break;
    }
}

void LoadVisitor::startCollection()
{
    m_Collecting = true;
    m_Queue.clear();
}

void LoadVisitor::endCollection()
{
    // Collecting ends before the signals go out, so a report made by a slot is emitted directly.
    // The queue is moved to a local, so a slot that starts a new collection cannot disturb this
    // loop.
    m_Collecting = false;
    const std::vector<Entry> queue = std::move(m_Queue);
    m_Queue.clear();
    for (const Entry &entry : queue)
        emitEntry(entry);
}

SaveVisitor::SaveVisitor(QObject *parent) : Visitor(parent)
{
}

SaveVisitor::~SaveVisitor() = default;

void SaveVisitor::informSaved(const Defaults *defaults, quint64 start, quint64 end)
{
    setPositions(start, end);
    emit defaultsSaved(defaults);
}

void SaveVisitor::informSaved(const Page *page, quint64 start, quint64 end)
{
    setPositions(start, end);
    emit pageSaved(page);
}

void SaveVisitor::informSaved(const Element *element, quint64 start, quint64 end)
{
    setPositions(start, end);
    emit elementSaved(element);
}

void SaveVisitor::informSaved(const Script *script, quint64 start, quint64 end)
{
    setPositions(start, end);
    emit scriptSaved(script);
}

void SaveVisitor::setDevice(QIODevice *device)
{
    mp_Device = device;
    resetCache();
}

void SaveVisitor::resetCache()
{
    m_CachedPosition = -1;
    m_CachedText.clear();
    // A new decoder goes with an empty cache, because the old one may still hold the first bytes
    // of an unfinished character.
    mp_Decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
}

QString SaveVisitor::getXmlString()
{
    if (!mp_Device)
        return QString();
    const qint64 position = mp_Device->pos();
    // Nothing was written since the last call, so the device is not touched.
    if (position == m_CachedPosition)
        return m_CachedText;
    // Written text only grows during a save; anything else starts the cache afresh.
    qint64 from = m_CachedPosition < 0 ? 0 : m_CachedPosition;
    // The position went back, as when a new text is begun: with 160 cached and the device at 40,
    // bytes 0 to 40 are read afresh.
    if (position < from) {
        resetCache();
        from = 0;
    }
    if (!mp_Device->seek(from)) {
        resetCache();
        return QString();
    }
    const QByteArray bytes = mp_Device->read(position - from);
    // The writer goes on from here, so the position is restored before the read is judged; a short
    // read must not leave it displaced.
    mp_Device->seek(position);
    if (bytes.size() != position - from) {
        resetCache();
        return QString();
    }
    // The decoder keeps its state between calls: when a chunk ends after the first byte of a
    // two-byte character, the next call completes it.
    m_CachedText += mp_Decoder->toUnicode(bytes);
    m_CachedPosition = position;
    return m_CachedText;
}

} // namespace report
} // namespace diagram
} // namespace qel
