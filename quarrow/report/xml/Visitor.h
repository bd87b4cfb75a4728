#pragma once

#include "quarrow/QuarrowExport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTextDecoder>

#include <memory>
#include <vector>

class QIODevice;

namespace qel {
namespace diagram {
namespace report {

class Defaults;
class Element;
class Page;
class Script;

/// Where the object reported last lies in the XML text: readers report character
/// offsets (just behind the start tag, and behind the end tag), writers device positions
/// (before the start tag, behind the end tag). The report editor connects its design and
/// code views through them.
class QUARROW_EXPORT Visitor : public QObject
{
    Q_OBJECT
public:
    explicit Visitor(QObject *parent = nullptr);
    ~Visitor() override;

    quint64 getStartPosition() const { return m_StartPosition; }
    quint64 getEndPosition() const { return m_EndPosition; }

protected:
    void setPositions(quint64 start, quint64 end);

private:
    quint64 m_StartPosition = 0;
    quint64 m_EndPosition = 0;
};

/// Told of every defaults block, page, element and script a form reader finished; while
/// collecting it queues the reports and emits them in order at endCollection.
class QUARROW_EXPORT LoadVisitor : public Visitor
{
    Q_OBJECT
public:
    explicit LoadVisitor(QObject *parent = nullptr);
    ~LoadVisitor() override;

    void informLoaded(Defaults *defaults, quint64 start, quint64 end);
    void informLoaded(Page *page, quint64 start, quint64 end);
    void informLoaded(Element *element, quint64 start, quint64 end);
    void informLoaded(Script *script, quint64 start, quint64 end);

    void startCollection();
    void endCollection();
    bool isCollecting() const { return m_Collecting; }

signals:
    void defaultsLoaded(qel::diagram::report::Defaults *defaults);
    void pageLoaded(qel::diagram::report::Page *page);
    void elementLoaded(qel::diagram::report::Element *element);
    void scriptLoaded(qel::diagram::report::Script *script);

private:
    enum Kind { DefaultsKind, PageKind, ElementKind, ScriptKind };
    struct Entry
    {
        quint64 start;
        quint64 end;
        Kind kind;
        void *object;
    };
    void report(Kind kind, void *object, quint64 start, quint64 end);
    void emitEntry(const Entry &entry);

    bool m_Collecting = false;
    std::vector<Entry> m_Queue;
};

/// Told of every defaults block, page, element and script a form writer finished, and
/// gives the text written so far (getXmlString).
class QUARROW_EXPORT SaveVisitor : public Visitor
{
    Q_OBJECT
public:
    explicit SaveVisitor(QObject *parent = nullptr);
    ~SaveVisitor() override;

    void informSaved(const Defaults *defaults, quint64 start, quint64 end);
    void informSaved(const Page *page, quint64 start, quint64 end);
    void informSaved(const Element *element, quint64 start, quint64 end);
    void informSaved(const Script *script, quint64 start, quint64 end);

    /// The device the XML is being written to (not owned; none outside a save).
    void setDevice(QIODevice *device);
    QIODevice *getDevice() const { return mp_Device; }
    /// The XML written so far. Only the bytes written since the last call are read and
    /// decoded; the device's position is left where it was. Empty without a device or
    /// when the device cannot be read back.
    QString getXmlString();

signals:
    void defaultsSaved(const qel::diagram::report::Defaults *defaults);
    void pageSaved(const qel::diagram::report::Page *page);
    void elementSaved(const qel::diagram::report::Element *element);
    void scriptSaved(const qel::diagram::report::Script *script);

private:
    void resetCache();

    QIODevice *mp_Device = nullptr;
    qint64 m_CachedPosition = -1;
    QString m_CachedText;
    std::unique_ptr<QTextDecoder> mp_Decoder;
};

} // namespace report
} // namespace diagram
} // namespace qel
