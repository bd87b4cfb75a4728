/*
 * Builds the whole text once, in the constructor, so what only returns stored bytes.
 */
#include "vyr/updater/util/Exception.h"

namespace vyr {

// m_What is made from m_Message, which must stay declared before it.
Exception::Exception(const QString &message, const char *file, unsigned int line, const char *function)
    : m_Message(message + QStringLiteral("\nThrown in ") + QString::fromLocal8Bit(function) + QLatin1Char(' ')
                + QString::fromLocal8Bit(file) + QLatin1Char(':') + QString::number(line) + QLatin1Char('\n'))
    , m_What(m_Message.toLocal8Bit())
{
}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    return m_What.constData();
}

} // namespace vyr
