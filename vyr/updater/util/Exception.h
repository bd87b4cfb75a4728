#pragma once

#include "vyr/VyrExport.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace vyr {

/// The library's exception: the message followed by "\nThrown in <function> <file>:<line>\n".
class VYR_EXPORT Exception : public std::exception
{
public:
    Exception(const QString &message, const char *file, unsigned int line, const char *function);
    ~Exception() override;

    /// The message in the local 8-bit encoding, valid as long as the object.
    const char *what() const noexcept override;
    QString message() const { return m_Message; }

private:
    QString m_Message;
    QByteArray m_What;
};

} // namespace vyr
