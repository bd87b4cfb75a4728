#pragma once

#include "snelling/SnellingExport.h"

#include "kernel/main/commands/Command.h"
#include "kernel/math/Matrix.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <memory>

class QFileDialog;
class QImage;

namespace qel {
namespace main {
class Event;
class FileParameterPanelFactory;
}
namespace gui {
class ScenePanel;
}
namespace commands {
namespace grab {

/// "grabimage": renders the active scene window off screen into a picture of the given
/// width (the height follows the window's aspect ratio) and saves it to an image file.
///
/// The report constructor renders the scene as a given panel sees it, with the caller's
/// camera, into the caller's image at that image's size; the caller processes the command
/// (any execution mode) and keeps image, matrix and panel alive until it has ended.
///
/// The registered instance is enabled while a scene panel is active and the graphics
/// check (run once per process, on the application thread) found framebuffer objects.
class SNELLING_EXPORT GrabImage : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(GrabImage)

public:
    using Matrix = qel::math::Matrix<double, 4, 4>;

    static const QString CommandName;
    static bool m_Registered;
    /// Ids of the two parameter sets.
    enum { ScriptSet = 1, ReportSet = 10000 };

    GrabImage();
    /// The report constructor: renders into image with transform as seen by panel.
    GrabImage(QImage *image, const Matrix *transform, qel::gui::ScenePanel *panel);
    ~GrabImage() override;

    void execute() override;

    static qel::main::Command *create();
    /// The "filename" parameter's save dialog; the caller owns it.
    static QFileDialog *createSaveDialog();

    /// Whether this process can render off screen (a context, made current, with
    /// framebuffer objects); checked once, on the application thread, the first time it
    /// is asked after the application object exists. Any thread.
    static bool graphicsCheckPassed();

protected:
    /// Renders the global scene into image; false (logged) when nothing was rendered,
    /// and then nothing is saved.
    virtual bool saveImage(QImage &image, const Matrix &camera);

private:
    void executeScript();
    void executeReport();
    void scenePanelChanged(qel::main::Event *event);

    std::unique_ptr<qel::main::FileParameterPanelFactory> mp_FileFactory;
    /// The active scene panel as the panel events named it. Written and read on the
    /// application thread (the report path sets it before it renders).
    QPointer<QObject> mp_ActivePanel;
};

} // namespace grab
} // namespace commands
} // namespace qel
