/*
 * Holds script code with the bits that say when it runs, reads it from XML or from built-in
 * resources, writes it back and evaluates it. The load for XML text finds the first script element
 * and passes its reader to the other load, which takes the levels, then external code, then the
 * element's own text. save writes the same element.
 */
#include "quarrow/report/scripts/Script.h"

#include "quarrow/report/scripts/ScriptRun.h"

#include "kernel/util/Logger.h"

#include <QFile>
#include <QScriptEngine>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace report {

namespace {

// A name that passes cannot lead out of the resource folder it is appended to.
bool isBareName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

// Both bits, 3, give "afterLoad|afterAdd"; level 0 gives an empty text. load turns the value to
// lower case before comparing, so it reads these names back.
QString levelText(int level)
{
    QStringList names;
    if (level & Script::AFTERLOAD)
        names << QStringLiteral("afterLoad");
    if (level & Script::AFTERADD)
        names << QStringLiteral("afterAdd");
    return names.join(QLatin1Char('|'));
}

} // namespace

Script::Script() : m_ExecuteLevel(AFTERLOAD)
{
}

Script::Script(const QString &code, EXECUTELEVEL level) : m_Code(code), m_ExecuteLevel(level)
{
}

Script::Script(const Script &other) : VyrMemoryManaged<Script>(other), m_Code(other.m_Code), m_ExecuteLevel(other.m_ExecuteLevel)
{
}

Script &Script::operator=(const Script &other)
{
    m_Code = other.m_Code;
    m_ExecuteLevel = other.m_ExecuteLevel;
    return *this;
}

Script::~Script() = default;

Script &Script::operator+=(const QString &text)
{
    m_Code += text.trimmed();
    return *this;
}

Script *Script::clone() const
{
    return new Script(*this);
}

bool Script::eval(QScriptEngine *engine)
{
    if (!engine)
        return false;
    // Under a run, loop rounds are made visible to its time budget.
    engine->evaluate(ScriptRun::of(engine) ? ScriptRun::prepare(m_Code) : m_Code, QString(), 1);
    // The exception is logged but not cleared here; lines are counted from 1, the first line of
    // the code.
    if (engine->hasUncaughtException()) {
        QEL_LOG(qel::log::Warning, "", "Uncaught exception in script code: %s; Line: %d",
                qPrintable(engine->uncaughtException().toString()), engine->uncaughtExceptionLineNumber());
        return false;
    }
    return true;
}

QString Script::resourceFolder()
{
    return QStringLiteral(":/quarrow/scripts/");
}

Script *Script::load(QXmlStreamReader &reader)
{
    auto *script = new Script();
    const QXmlStreamAttributes attributes = reader.attributes();
    if (attributes.hasAttribute(QLatin1String("execute"))) {
        // Starts from no level, so that the attribute replaces the default AFTERLOAD and each
        // known part adds its bit: "afterLoad|afterAdd" gives 1 | 2 = 3. A script without the
        // attribute keeps AFTERLOAD.
        script->m_ExecuteLevel = NONE;
        const QString value = attributes.value(QLatin1String("execute")).toString().toLower();
        // Our writer gives a level-0 script an empty "execute"; it reads back as level 0
        // without a message.
        if (!value.isEmpty()) {
            for (const QString &part : value.split(QLatin1Char('|'))) {
                if (part == QLatin1String("afteradd"))
                    script->m_ExecuteLevel |= AFTERADD;
                else if (part == QLatin1String("afterload"))
                    script->m_ExecuteLevel |= AFTERLOAD;
                else
                    QEL_LOG(qel::log::Warning, "", "Unknown script execution level: %s", qPrintable(part));
            }
        }
    }
    if (attributes.hasAttribute(QLatin1String("src"))) {
        const QString source = attributes.value(QLatin1String("src")).toString();
        const QString path = resourceFolder() + source;
        // The name is checked before the file is looked for. A refused, missing or unreadable file
        // is logged, and loading goes on with the element's own text.
        QFile file(path);
        if (!isBareName(source) || !file.exists())
            QEL_LOG(qel::log::Warning, "", "Could not open external script file %s for reading", qPrintable(source));
        else if (!file.open(QIODevice::ReadOnly))
            QEL_LOG(qel::log::Warning, "", "Could not open external script file %s for reading", qPrintable(path));
        else
            script->m_Code = QString::fromUtf8(file.readAll());
    }
    // Follows the external code, if there is some, and moves the reader to the element's end tag.
    // After an XML error the reader stands elsewhere, so the half-read script is deleted and null
    // returned.
    script->m_Code += reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    if (reader.tokenType() == QXmlStreamReader::EndElement && reader.name() == QLatin1String("script"))
        return script;
    delete script;
    return nullptr;
}

Script *Script::load(const QString &xml)
{
    QXmlStreamReader reader(xml.trimmed());
    // atEnd is also true after an XML error, so broken text ends the loop and gives null.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("script"))
            return load(reader);
    }
    return nullptr;
}

Script *Script::loadFromResource(const QString &name)
{
    auto *script = new Script();
    // Null is not returned: a refused, missing or unreadable script comes back with empty code,
    // and only a failed open is logged.
    if (!isBareName(name))
        return script;
    QFile file(resourceFolder() + name);
    if (!file.exists())
        return script;
    if (!file.open(QIODevice::ReadOnly)) {
        QEL_LOG(qel::log::Warning, "", "Could not open script %s for reading", qPrintable(name));
        return script;
    }
    script->m_Code = QString::fromUtf8(file.readAll());
    return script;
}

bool Script::save(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("script"));
    writer.writeAttribute(QStringLiteral("execute"), levelText(m_ExecuteLevel));
    // CDATA lets the code hold angle brackets and ampersands unescaped.
    writer.writeCDATA(m_Code);
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
