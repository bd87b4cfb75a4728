/*
 * Builds the crash dialog from top to bottom: an introduction, the folder, the exception text and
 * two buttons. The constructor does all the work, and the folder path is kept in a member because
 * the "Open folder" button needs it later.
 */
#include "vyr/crashreporter/gui/CrashReportDialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vyr {
namespace crashreporter {

CrashReportDialog::CrashReportDialog(const QString &program, const QString &folder, const QString &exceptionText,
                                     QWidget *parent)
    : QDialog(parent), m_Folder(folder)
{
    setWindowTitle(tr("%1 crashed").arg(program));
    // The layout is set on the dialog, so the widgets added to it become the dialog's children and
    // are deleted with it.
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("%1 ended because of a fault. A crash report was written to this folder:").arg(program));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *where = new QLabel(folder);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setObjectName(QStringLiteral("folder"));
    layout->addWidget(where);
    // The text is shown literally, so characters such as '<' in a log are not taken as markup.
    auto *details = new QPlainTextEdit(exceptionText);
    details->setReadOnly(true);
    details->setObjectName(QStringLiteral("exception"));
    layout->addWidget(details);
    auto *buttons = new QDialogButtonBox;
    QPushButton *open = buttons->addButton(tr("Open folder"), QDialogButtonBox::ActionRole);
    QPushButton *close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // Clicking this leaves the dialog open. The lambda reads m_Folder at the click, and having the
    // dialog as context ends the connection when the dialog is destroyed.
    connect(open, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_Folder)); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 420);
}

} // namespace crashreporter
} // namespace vyr
