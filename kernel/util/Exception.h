#pragma once

#include "kernel/KernelExport.h"

#include <QString>
#include <exception>
#include <string>

namespace qel {

/// The framework's exception: a message and the place that raised it. Lookups that
/// cannot go on throw it; commands catch it, log it and end.
class KERNEL_EXPORT Exception : public std::exception
{
public:
    Exception(const QString &message, const char *file = "", int line = 0, const char *function = "")
        : m_Message(message), m_File(QString::fromUtf8(file)), m_Line(line),
          m_Function(QString::fromUtf8(function)), m_What(message.toUtf8().toStdString())
    {
    }

    const char *what() const noexcept override { return m_What.c_str(); }
    const QString &getMessage() const { return m_Message; }
    const QString &getFile() const { return m_File; }
    int getLine() const { return m_Line; }
    const QString &getFunction() const { return m_Function; }

private:
    QString m_Message;
    QString m_File;
    int m_Line;
    QString m_Function;
    std::string m_What;
};

} // namespace qel

/// Throws a qel::Exception that records where it was raised.
#define QEL_THROW(message) throw ::qel::Exception((message), __FILE__, __LINE__, __func__)
