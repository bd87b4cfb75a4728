#pragma once

#include "quarrow/QuarrowExport.h"

#include <QAbstractMessageHandler>
#include <QSourceLocation>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QXmlSchema;
class QXmlSchemaValidator;

namespace qel {
namespace diagram {
namespace report {

/// Checks report XML against the module's schema (":/quarrow/schema/report01.xsd") and
/// keeps the last message with its line and column; the report editor's gate before it
/// reads or saves its code view.
///
/// The text never reaches anything outside the program: texts that use the XML Schema
/// instance namespace (which could name other schemas) or declare DTD entities are refused
/// before validation, texts above xml::MaxXmlBytes are refused, and the validator's
/// network manager refuses every request.
class QUARROW_EXPORT FormValidator : public QAbstractMessageHandler
{
    Q_OBJECT
public:
    /// Stops the program ("Could not load schema!", "Loaded schema is invalid!") when the
    /// embedded schema is missing or broken: that is a build fault.
    explicit FormValidator(QObject *parent = nullptr);
    ~FormValidator() override;

    bool validate(const QString &xml);

    QString getMessage() const { return m_Message; }
    /// The message as plain text for boxes that show text as it is (the schema's
    /// messages are HTML).
    QString getPlainMessage() const;
    QtMsgType getMessageType() const { return m_MessageType; }
    int getLine() const { return int(m_SourceLocation.line()); }
    int getColumn() const { return int(m_SourceLocation.column()); }

protected:
    void handleMessage(QtMsgType type, const QString &description, const QUrl &identifier,
                       const QSourceLocation &sourceLocation) override;

private:
    /// Refuses a text before validation: stores the message and its place.
    bool refuse(const QString &message, qint64 line = 0, qint64 column = 0);

    QtMsgType m_MessageType = QtDebugMsg;
    QString m_Message;
    QSourceLocation m_SourceLocation;
    std::unique_ptr<QNetworkAccessManager> mp_Network;
    std::unique_ptr<QXmlSchema> mp_Schema;
    std::unique_ptr<QXmlSchemaValidator> mp_Validator;
};

} // namespace report
} // namespace diagram
} // namespace qel
