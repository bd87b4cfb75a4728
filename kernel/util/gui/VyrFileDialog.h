#pragma once

#include "kernel/KernelExport.h"

#include <QFileDialog>

namespace qel {
namespace util {

/// The framework's file dialog: a QFileDialog that looks the same on every platform
/// (Qt's own dialog) and remembers nothing by itself.
class KERNEL_EXPORT VyrFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit VyrFileDialog(QWidget *parent = nullptr, const QString &caption = QString(),
                           const QString &directory = QString(), const QString &filter = QString());
    ~VyrFileDialog() override;

    /// The first selected file, or empty.
    QString getFirstSelectedFile() const;
};

} // namespace util
} // namespace qel
