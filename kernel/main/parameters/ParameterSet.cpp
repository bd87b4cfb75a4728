/*
 * Holds the parameters of one command in order, pairs script arguments with them by position and
 * XML elements with them mainly by name. Each parameter converts its own text, so the set only
 * checks counts, quoting and results, and passes failures on as false. The raw pointers in the
 * list belong to exactly one set: copying clones them, moving empties the source, and clear
 * deletes them. The editing panel is built on first request and kept until the parameters go; the
 * builder for it is shared by every set and guarded by a mutex.
 */
#include "kernel/main/parameters/ParameterSet.h"

#include "kernel/main/panels/AbstractParameterSetPanel.h"
#include "kernel/main/panels/FactoryParameterSetPanel.h"
#include "kernel/main/panels/PanelFactory.h"

#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtGlobal>

#include <mutex>

namespace qel {
namespace main {

namespace {

// The mutex and the builder are function-local statics, so they are constructed on first use, even
// when that happens during the static initialisation of another source file.
std::mutex &builderMutex()
{
    static std::mutex mutex;
    return mutex;
}

ParameterSet::PanelBuilder &builder()
{
    static ParameterSet::PanelBuilder panelBuilder;
    return panelBuilder;
}

} // namespace

ParameterSet::ParameterSet(int id, const QString &name) : m_Id(id), m_Name(name) {}

// The panel is left out on purpose: it edits the source's parameters, and the copy gets its own
// when one is asked for.
ParameterSet::ParameterSet(const ParameterSet &other)
    : m_Id(other.m_Id), m_Name(other.m_Name), mp_PanelFactory(other.mp_PanelFactory)
{
    copyParametersFrom(other);
}

ParameterSet &ParameterSet::operator=(const ParameterSet &other)
{
    // Without this check, assigning a set to itself would delete the parameters before they could
    // be cloned.
    if (this != &other) {
        clear();
        m_Id = other.m_Id;
        m_Name = other.m_Name;
        mp_PanelFactory = other.mp_PanelFactory;
        copyParametersFrom(other);
    }
    return *this;
}

ParameterSet::ParameterSet(ParameterSet &&other) noexcept
    : m_Id(other.m_Id), m_Name(std::move(other.m_Name)), m_Parameters(std::move(other.m_Parameters)),
      mp_Panel(other.mp_Panel), mp_PanelFactory(other.mp_PanelFactory)
{
    // A moved-from deque is only guaranteed to be valid, not empty. Pointers left behind would be
    // deleted a second time by the source's destructor.
    other.m_Parameters.clear();
    other.mp_Panel = nullptr;
}

ParameterSet &ParameterSet::operator=(ParameterSet &&other) noexcept
{
    if (this != &other) {
        // Deletes the parameters this set owns so far; overwriting the list alone would leak them.
        clear();
        m_Id = other.m_Id;
        m_Name = std::move(other.m_Name);
        m_Parameters = std::move(other.m_Parameters);
        other.m_Parameters.clear();
        mp_Panel = other.mp_Panel;
        other.mp_Panel = nullptr;
        mp_PanelFactory = other.mp_PanelFactory;
    }
    return *this;
}

ParameterSet::~ParameterSet()
{
    clear();
}

void ParameterSet::clear()
{
    // The panel edits these very parameters: it must not outlive them.
    if (AbstractParameterSetPanel *panel = mp_Panel.data()) {
        // Forgets the panel before deleting it, so code that runs during the deletion finds no
        // panel in the set.
        mp_Panel = nullptr;
        if (panel->thread() == QThread::currentThread())
            delete panel;
        else
            panel->deleteLater();
    }
    for (AbstractParameter *parameter : m_Parameters)
        delete parameter;
    // Leaves an empty list, which copy assignment needs because copyParametersFrom appends, and
    // which makes a repeated clear harmless.
    m_Parameters.clear();
}

void ParameterSet::copyParametersFrom(const ParameterSet &other)
{
    for (const AbstractParameter *parameter : other.m_Parameters)
        m_Parameters.push_back(parameter->cloneParameter());
}

void ParameterSet::addParameter(AbstractParameter *parameter)
{
    if (parameter)
        m_Parameters.push_back(parameter);
}

AbstractParameter *ParameterSet::getParameter(size_t index) const
{
    return index < m_Parameters.size() ? m_Parameters[index] : nullptr;
}

// Compares names exactly, including case, and the first match wins, so a later parameter with the
// same name can be reached only by position.
AbstractParameter *ParameterSet::findParameter(const QString &name) const
{
    for (AbstractParameter *parameter : m_Parameters)
        if (parameter->getParameterName() == name)
            return parameter;
    return nullptr;
}

// Tests the arguments without storing anything, so a caller can try several sets before it calls
// fill on one.
bool ParameterSet::accepts(const std::vector<ScriptArgument> &arguments) const
{
    if (arguments.size() != m_Parameters.size())
        return false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const AbstractParameter *parameter = m_Parameters[i];
        if (arguments[i].quoted && !parameter->acceptsQuotedText())
            return false;
        if (!parameter->isCastable(arguments[i].value))
            return false;
    }
    return true;
}

// Stops at the first argument that fails. With three parameters and a bad second argument, the
// first already has its new value and the third keeps its old one; call accepts first if a partial
// change matters.
bool ParameterSet::fill(const std::vector<ScriptArgument> &arguments)
{
    if (arguments.size() != m_Parameters.size())
        return false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        AbstractParameter *parameter = m_Parameters[i];
        if (arguments[i].quoted && !parameter->acceptsQuotedText())
            return false;
        // A successful cast is not enough: the parameter must also hold a value afterwards.
        if (!parameter->castString(arguments[i].value) || !parameter->hasValue())
            return false;
    }
    return true;
}

void ParameterSet::recycle()
{
    for (AbstractParameter *parameter : m_Parameters)
        parameter->recycle();
}

// Gives one entry per parameter in list order, the same pairing by position that accepts and fill
// use.
QStringList ParameterSet::toScriptArguments() const
{
    QStringList arguments;
    for (const AbstractParameter *parameter : m_Parameters) {
        const QString text = parameter->castBack();
        // Text values are quoted as needed; a converter's text form (numbers, lists) is
        // written as the converter made it, unless it would not read back as one
        // argument: then it is quoted, so the line fails rather than meaning more.
        if (!parameter->getCastClass())
            arguments << ScriptLine::quote(text);
        else
            arguments << (ScriptLine::survivesAsArgument(text) ? text : ScriptLine::forceQuote(text));
    }
    return arguments;
}

// Only name and value are read back by update; description, question and default are written but
// ignored there. The writer remembers an error, so one check at the end covers all the writes.
bool ParameterSet::save(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("parameterset"));
    writer.writeAttribute(QStringLiteral("name"), m_Name);
    writer.writeAttribute(QStringLiteral("id"), QString::number(m_Id));
    for (const AbstractParameter *parameter : m_Parameters) {
        writer.writeEmptyElement(QStringLiteral("parameter"));
        writer.writeAttribute(QStringLiteral("name"), parameter->getParameterName());
        writer.writeAttribute(QStringLiteral("description"), parameter->getDescription());
        writer.writeAttribute(QStringLiteral("question"), parameter->getQuestion());
        writer.writeAttribute(QStringLiteral("default"), parameter->getDefaultParameterForDefaultGUI());
        writer.writeAttribute(QStringLiteral("value"), parameter->castBack());
    }
    writer.writeEndElement();
    return !writer.hasError();
}

bool ParameterSet::update(QXmlStreamReader &reader)
{
    if (!(reader.isStartElement() && reader.name() == QLatin1String("parameterset"))) {
        // Looks only among the sibling elements at this level: skipping an element also skips
        // whatever is nested in it.
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("parameterset"))
                break;
            reader.skipCurrentElement();
        }
        // The loop also ends when no element is left or the XML is broken, so the position is
        // tested again.
        if (!(reader.isStartElement() && reader.name() == QLatin1String("parameterset")))
            return false;
    }

    bool ok = true;
    size_t index = 0;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("parameter")) {
            reader.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString name = attributes.value(QStringLiteral("name")).toString();
        // The lookup by name lets the elements come in any order. A name that no parameter has is
        // passed over without counting as a failure.
        AbstractParameter *parameter = findParameter(name);
        if (!parameter && name.isEmpty())
            parameter = getParameter(index);
        ++index;
        if (parameter && attributes.hasAttribute(QStringLiteral("value"))) {
            const QString value = attributes.value(QStringLiteral("value")).toString();
            const bool isText = parameter->getTypeInfo() == typeid(QString);
            // An empty string is a real value for text. For other types it is taken as no value:
            // the parameter keeps what it has and the result stays true.
            if (isText || !value.isEmpty()) {
                if (!parameter->castString(value) || !parameter->hasValue())
                    ok = false;
            }
        }
        // Moves to the end of this parameter element. Otherwise the next readNextStartElement
        // would stop at that end tag and return false, and the remaining parameters would go
        // unread.
        reader.skipCurrentElement();
    }
    return ok && !reader.hasError();
}

QWidget *ParameterSet::getParameterSetPanel(QWidget *parent)
{
    // The guarded pointer turns null when the panel is destroyed elsewhere, for example with its
    // parent widget, and the next call then builds a new one. While a panel exists, the parent
    // argument has no effect.
    if (mp_Panel)
        return mp_Panel;
    if (mp_PanelFactory) {
        mp_Panel = new FactoryParameterSetPanel(mp_PanelFactory->createPanel(this), parent);
        return mp_Panel;
    }
    PanelBuilder panelBuilder;
    {
        // Copies the builder under the lock and calls it after release, so a builder that itself
        // calls setPanelBuilder does not deadlock.
        std::lock_guard<std::mutex> lock(builderMutex());
        panelBuilder = builder();
    }
    if (!panelBuilder)
        return nullptr;
    mp_Panel = panelBuilder(this, parent);
    return mp_Panel;
}

// Filling, updating or recycling the parameters does not touch an open panel; this call is how the
// set tells it to refresh.
void ParameterSet::updateParameterWidgets()
{
    if (mp_Panel)
        mp_Panel->updateWidgets();
}

bool ParameterSet::parametersConfirmed()
{
    return mp_Panel ? mp_Panel->confirm() : true;
}

void ParameterSet::setPanelBuilder(PanelBuilder panelBuilder)
{
    std::lock_guard<std::mutex> lock(builderMutex());
    builder() = std::move(panelBuilder);
}

} // namespace main
} // namespace qel
