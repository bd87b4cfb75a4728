/*
 * Builds the widgets with which the grab commands ask for a file name or a chunk size. The two
 * save dialogs take their filters from what can be written at the time of the call, image formats
 * from Qt and video types from the encoder registry, and their start directory from the settings.
 * Nothing is shown or stored here.
 */
#include "snelling/gui/GrabDialogs.h"

#include "snelling/video/VideoEncoder.h"

#include "kernel/main/app/Overseer.h"

#include <QFileDialog>
#include <QImageWriter>
#include <QSettings>
#include <QSlider>

namespace qel {
namespace grab {
namespace gui {

QFileDialog *createImageSaveDialog()
{
    QStringList filters;
    for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
        const QString name = QString::fromLatin1(format);
        filters << QStringLiteral("%1-File (*.%2)").arg(name.toUpper(), name.toLower());
    }
    const QString directory = qelSettings()->value(QStringLiteral("lastGrabImageDirectory")).toString();
    auto *dialog = new QFileDialog();
    dialog->setWindowTitle(QFileDialog::tr("Save Image"));
    dialog->setNameFilters(filters);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->setDirectory(directory);
    return dialog;
}

QFileDialog *createVideoSaveDialog()
{
    QStringList filters;
    QString suffix;
    const auto *files = qel::grab::video::VideoEncoder::getInstance()->getLoadableFiles();
    for (auto it = files->constBegin(); it != files->constEnd(); ++it) {
        filters << QStringLiteral("%1 (*.%2)").arg(it.value(), it.key().toLower());
        // Only the first key sets the suffix. With no encoder registered, the filter list and the
        // suffix both stay empty.
        if (suffix.isEmpty())
            suffix = it.key().toLower();
    }
    const QString directory = qelSettings()->value(QStringLiteral("lastGrabVideoDirectory")).toString();
    auto *dialog = new QFileDialog();
    dialog->setWindowTitle(QFileDialog::tr("Save Video"));
    dialog->setNameFilters(filters);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(suffix);
    dialog->setDirectory(directory);
    return dialog;
}

QSlider *createChunkSizeSlider(int value)
{
    auto *slider = new QSlider(Qt::Horizontal);
    // The range must come before the value: a new QSlider spans 0 to 99, so a value of 500 set
    // first would be cut to 99.
    slider->setRange(1, 1000);
    slider->setValue(value);
    return slider;
}

} // namespace gui
} // namespace grab
} // namespace qel
