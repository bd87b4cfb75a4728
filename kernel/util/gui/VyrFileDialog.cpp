/*
 * Turns Qt's native dialog off in the constructor, before a caller can show it, and reduces the
 * selection to one path, so callers need no empty-list check.
 */
#include "kernel/util/gui/VyrFileDialog.h"

namespace qel {
namespace util {

VyrFileDialog::VyrFileDialog(QWidget *parent, const QString &caption, const QString &directory,
                             const QString &filter)
    : QFileDialog(parent, caption, directory, filter)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
}

VyrFileDialog::~VyrFileDialog() = default;

QString VyrFileDialog::getFirstSelectedFile() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace util
} // namespace qel
