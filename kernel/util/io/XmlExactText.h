#pragma once

#include "kernel/KernelExport.h"

#include <QString>

class QXmlStreamAttributes;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace io {

/// Texts that must come back from XML exactly as they were written (element names): a
/// reader turns a written carriage return into a line feed, and XML 1.0 cannot hold most
/// control characters, lone surrogates or U+FFFE/U+FFFF at all (a writer that puts them in
/// makes the whole document unreadable).

/// Whether XML gives the text back as it was when it is written as it is.
KERNEL_EXPORT bool xmlCarriesExactly(const QString &text);

/// Writes <tag>text</tag>. A text XML cannot carry exactly is written with the attribute
/// escaped="1" and backslash escapes ("\\\\" for a backslash, "\\uHHHH" for every character
/// XML does not carry, carriage returns included); every other text as it is.
KERNEL_EXPORT void writeExactTextElement(QXmlStreamWriter &writer, const QString &tag, const QString &text);

/// Reads the text of the element the reader stands on (its start tag), written by
/// writeExactTextElement or as plain text, and leaves the reader on its end tag. An escape
/// it cannot read is taken as the characters it is made of.
KERNEL_EXPORT QString readExactText(QXmlStreamReader &reader);

/// Writes the attribute name="text". A text XML cannot carry in an attribute (control
/// characters, lone surrogates, U+FFFE/U+FFFF; carriage returns, line feeds and tabs go as
/// character references and come back) is written with the escapes of
/// writeExactTextElement, and a second attribute, name followed by "escaped", set to "1";
/// every other text as it is, so a plain name reads the same in files of every version.
KERNEL_EXPORT void writeExactAttribute(QXmlStreamWriter &writer, const QString &name, const QString &text);

/// The value of the attribute name, written by writeExactAttribute or as plain text (empty
/// when it is absent).
KERNEL_EXPORT QString readExactAttribute(const QXmlStreamAttributes &attributes, const QString &name);

/// The text as an attribute value XML can hold: every character XML cannot carry at all
/// becomes U+FFFD (carriage returns, which attributes keep, stay). For labels that an
/// exact element beside them corrects.
KERNEL_EXPORT QString xmlAttributeText(const QString &text);

/// UTF-8 XML that a writer made without looking at its texts (QSvgGenerator writes a drawn
/// text as it is), made readable: every control character XML cannot hold becomes U+FFFD.
/// Such bytes stand only for themselves in UTF-8, so nothing else changes.
KERNEL_EXPORT QByteArray xmlHoldableUtf8(const QByteArray &xml);

} // namespace io
} // namespace qel
