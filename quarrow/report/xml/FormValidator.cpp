/*
 * Checks report XML in two stages: cheap tests on the raw text first, then validation against the
 * embedded schema. The constructor loads the schema once, and the validator made from it serves
 * each later call. Both stages leave their outcome in the same message, type and location fields,
 * refuse() for the early tests and handleMessage() for Qt's schema classes, so the getters work
 * alike for either.
 */
#include "quarrow/report/xml/FormValidator.h"

#include "quarrow/report/xml/XmlFormat.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QXmlSchema>
#include <QXmlSchemaValidator>
#include <QXmlStreamReader>

namespace qel {
namespace diagram {
namespace report {

namespace {

const char *const SchemaResource = ":/quarrow/schema/report01.xsd";

/// A network manager that answers every request with an error: validation never loads
/// anything from outside.
class RefusingNetworkAccessManager : public QNetworkAccessManager
{
protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &, QIODevice *) override
    {
        // The real request is replaced by one with a scheme Qt has no handler for, and its body is
        // dropped; the base class still returns a reply object, which callers need, but one that
        // fails.
        return QNetworkAccessManager::createRequest(operation, QNetworkRequest(QUrl(QStringLiteral("refused:"))), nullptr);
    }
};

} // namespace

FormValidator::FormValidator(QObject *parent)
    : QAbstractMessageHandler(parent), mp_Network(new RefusingNetworkAccessManager()), mp_Schema(new QXmlSchema())
{
    // Both handlers must be in place before load(), which may already fetch other schemas and
    // report messages.
    mp_Schema->setNetworkAccessManager(mp_Network.get());
    mp_Schema->setMessageHandler(this);
    QFile file(QString::fromLatin1(SchemaResource));
    if (!file.open(QIODevice::ReadOnly) ||
        !mp_Schema->load(file.readAll(), QUrl(QStringLiteral("qrc:/quarrow/schema/report01.xsd"))))
        qFatal("Could not load schema!");
    if (!mp_Schema->isValid())
        qFatal("Loaded schema is invalid!");
    mp_Validator = std::make_unique<QXmlSchemaValidator>(*mp_Schema);
    mp_Validator->setNetworkAccessManager(mp_Network.get());
    mp_Validator->setMessageHandler(this);
}

FormValidator::~FormValidator()
{
    // The validator and schema hold plain pointers to this handler and the network manager, so
    // they go first, while both still exist.
    mp_Validator.reset();
    mp_Schema.reset();
}

bool FormValidator::refuse(const QString &message, qint64 line, qint64 column)
{
    m_MessageType = QtFatalMsg;
    m_Message = message;
    m_SourceLocation = QSourceLocation(QUrl(), int(line), int(column));
    return false;
}

bool FormValidator::validate(const QString &xml)
{
    // The cap counts UTF-8 bytes, not characters: an "ä" takes two.
    const QByteArray bytes = xml.toUtf8();
    if (bytes.size() > xml::MaxXmlBytes)
        return refuse(QStringLiteral("The text is too large to be checked."));
    // The search covers the whole text, so the namespace is refused even inside a comment.
    if (xml.contains(QLatin1String("http://www.w3.org/2001/XMLSchema-instance")))
        return refuse(QStringLiteral("Attributes of the XML Schema instance namespace are not allowed."));
    QXmlStreamReader reader(bytes);
    xml::prepareReader(reader);
    // A DTD can only stand before the root element, so reading stops at the first start tag.
    // Malformed XML also ends the loop, and the validator then reports it.
    while (!reader.atEnd() && !reader.isStartElement()) {
        reader.readNext();
        if (xml::declaresEntities(reader))
            return refuse(QStringLiteral("Entity declarations are not allowed."), reader.lineNumber(),
                          reader.columnNumber());
    }
    return mp_Validator->validate(bytes, QUrl());
}

QString FormValidator::getPlainMessage() const
{
    if (!Qt::mightBeRichText(m_Message))
        return m_Message;
    return QTextDocumentFragment::fromHtml(m_Message).toPlainText().trimmed();
}

void FormValidator::handleMessage(QtMsgType type, const QString &description, const QUrl &,
                                  const QSourceLocation &sourceLocation)
{
    // Each message replaces the one before, so the last one reported is what the getters show.
    m_MessageType = type;
    m_Message = description;
    m_SourceLocation = sourceLocation;
}

} // namespace report
} // namespace diagram
} // namespace qel
