/*
 * Sets up a text document with QPlainTextDocumentLayout, the layout QPlainTextEdit requires of a
 * document handed to setDocument, and with a fixed-pitch default font.
 */
#include "quarrow/gui/code/CodeDocument.h"

#include <QPlainTextDocumentLayout>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

CodeDocument::CodeDocument(QObject *parent) : QTextDocument(parent)
{
    setDocumentLayout(new QPlainTextDocumentLayout(this));
    QFont font(QStringLiteral("Courier"), 11);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    setDefaultFont(font);
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
