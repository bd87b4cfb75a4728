/*
 * Renders the scene off screen into a picture, in one of two ways chosen by the selected parameter
 * set. The script way reads a file name and width, takes the camera and aspect ratio from a scene
 * window, allocates the image and writes it to disk; it reports failure by throwing. The report
 * way fills an image the caller owns and writes no file. Both end in saveImage, which drives the
 * tiled renderer. Panel events and a graphics check whose result is kept for the whole process
 * decide whether the menu command is enabled.
 */
#include "snelling/commands/GrabImage.h"

#include "snelling/gui/GrabDialogs.h"
#include "snelling/gui/PanelView.h"
#include "snelling/render/TiledSceneRenderer.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/panels/FileParameterPanelFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/MemInfo.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/io/StagedImage.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSettings>

#include <atomic>

namespace qel {
namespace commands {
namespace grab {

namespace {

const QString FileNameParameter = QStringLiteral("filename");
const QString WidthParameter = QStringLiteral("width");

// NotRun is the only state that lets the check run; Passed and Failed both stay for the rest of
// the process.
enum CheckState { NotRun = 0, Passed = 1, Failed = 2 };
/// Written on the application thread only; read from any thread.
std::atomic<int> g_GraphicsCheck{NotRun};

/// Makes a context on an offscreen surface and asks for framebuffer objects. Application
/// thread, application object present.
void runGraphicsCheck()
{
    // Declared before the context so that the context is destroyed first, while the surface object
    // still exists.
    QOffscreenSurface surface;
    surface.setFormat(QSurfaceFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat());
    // Starts as Failed so that a branch which only logs still stores a final state, and the check
    // is not repeated.
    int result = Failed;
    if (!context.create()) {
        QEL_LOG(qel::log::Warning, "Grab", "Could not create OpenGL context!");
    } else if (!context.makeCurrent(&surface)) {
        QEL_LOG(qel::log::Warning, "Grab", "Current OpenGL context is invalid!");
    } else {
        if (QOpenGLFramebufferObject::hasOpenGLFramebufferObjects())
            result = Passed;
        else
            QEL_LOG(qel::log::Warning, "Grab", "Grab Image: Your graphics card doesn't support framebuffer objects!");
        // The context lets go of the surface before the surface is destroyed below.
        context.doneCurrent();
    }
    surface.destroy();
    g_GraphicsCheck.store(result);
}

/// The wait cursor while a picture is made, when there is a screen to show it on.
class WaitCursor
{
public:
    // The cast yields null under a plain QCoreApplication, which has no cursor; the override is
    // then skipped here and in the destructor alike.
    WaitCursor()
    {
        qel::util::WorkerDelegate::invoke([] {
            if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        });
    }
    // Runs when execute throws as well, so a refused or failed grab does not leave the wait cursor
    // behind. Qt keeps override cursors on a stack, and this takes off one entry, provided there
    // is one.
    ~WaitCursor()
    {
        qel::util::WorkerDelegate::invoke([] {
            if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::overrideCursor())
                QGuiApplication::restoreOverrideCursor();
        });
    }
};

// Compares in lower case and with the dot included: "Scene.PNG" becomes "scene.png" and matches
// ".png", while a file named just "png" does not. An empty name matches nothing.
bool hasImageSuffix(const QString &fileName)
{
    const QString lower = fileName.toLower();
    for (const QByteArray &format : QImageWriter::supportedImageFormats())
        if (lower.endsWith(QLatin1Char('.') + QString::fromLatin1(format).toLower()))
            return true;
    return false;
}

} // namespace

const QString GrabImage::CommandName = QStringLiteral("grabimage");
// The initialiser does the work: it hands create to the module factory while the library's static
// objects are being set up.
bool GrabImage::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&GrabImage::create);

qel::main::Command *GrabImage::create()
{
    return new GrabImage();
}

QFileDialog *GrabImage::createSaveDialog()
{
    return qel::grab::gui::createImageSaveDialog();
}

bool GrabImage::graphicsCheckPassed()
{
    // Without an application object nothing is run and the state stays NotRun, so this call
    // answers false but a later one can still do the check.
    if (g_GraphicsCheck.load() == NotRun && QCoreApplication::instance() != nullptr) {
        qel::util::WorkerDelegate::invokeSync([] {
            // Tested again because two threads may both have seen NotRun outside. Their lambdas
            // run one after the other on the application thread, and the second finds the result
            // already stored.
            if (g_GraphicsCheck.load() == NotRun)
                runGraphicsCheck();
        });
    }
    return g_GraphicsCheck.load() == Passed;
}

GrabImage::GrabImage()
    : qel::main::Command(new qel::main::CommandDescriptor(QStringLiteral("Grabs an image of the scene"), CommandName),
                         new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::MainMenu, tr("Grab"), 10,
                                                             CommandName, tr("Image"),
                                                             QIcon(QStringLiteral(":/snelling/image/grabscene.png")))),
      mp_FileFactory(new qel::main::FileParameterPanelFactory([] { return createSaveDialog(); }))
{
    // This set has two parameters, the report set three; executeReport relies on that difference.
    qel::main::ParameterSet set(ScriptSet, QString());
    set.addParameter(new qel::main::Parameter<QString>(FileNameParameter, QStringLiteral("Imagefilename to save grab"),
                                                       QString(), true, mp_FileFactory.get()));
    auto *width = new qel::main::Parameter<int>(WidthParameter, QStringLiteral("Width of the grabbed image"));
    width->setDefaultParameterForDefaultGUI(QStringLiteral("10000"));
    set.addParameter(width);
    addParameterSet(set);
    selectParameterSet(ScriptSet);

    // Registered under this object's address, which is the key the destructor uses to take the
    // function out again.
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::scene::SCENEPANEL_CHANGED, this,
                                                                  &GrabImage::scenePanelChanged);
    // Enabled only once a panel is active and the check has passed; the check is left
    // for then (it needs the application object, which may not exist yet).
    disableCommand(true);
}

// Builds a command without a GUI descriptor and without panel events: its panel is fixed by the
// caller and it is never switched by scenePanelChanged.
GrabImage::GrabImage(QImage *image, const Matrix *transform, qel::gui::ScenePanel *panel)
    : qel::main::Command(new qel::main::CommandDescriptor(QStringLiteral("Grabs an image of the scene"), CommandName))
{
    m_CommandExecution = Synchronous;
    qel::main::ParameterSet set(ReportSet, QString());
    set.addParameter(new qel::main::Parameter<QImage>(QStringLiteral("image"), QStringLiteral("noDesc")));
    set.addParameter(new qel::main::Parameter<Matrix>(QStringLiteral("transform"), QStringLiteral("noDesc")));
    set.addParameter(qel::grab::gui::createScenePanelParameter(QStringLiteral("scenepanel"), nullptr));
    addParameterSet(set);
    // The command's set is a copy: the caller's objects go into that copy, never copied
    // themselves (the picture must land in the caller's image).
    qel::main::ParameterSet &own = getParameterSets().back();
    // The indexes 0, 1 and 2 follow the order of the addParameter calls above, and executeReport
    // reads them by the same numbers. Reordering one place means reordering all three.
    own.getParameter(0)->setNativeValueUnowned(image);
    // The parameter takes a non-const pointer; executeReport fetches the matrix as const and does
    // not change it.
    own.getParameter(1)->setNativeValueUnowned(const_cast<Matrix *>(transform));
    qel::grab::gui::setScenePanel(own.getParameter(2), panel);
    selectParameterSet(ReportSet);
}

GrabImage::~GrabImage()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

void GrabImage::scenePanelChanged(qel::main::Event *event)
{
    mp_ActivePanel = event ? qel::grab::gui::scenePanelFromEventData(event->getData()) : nullptr;
    // The order of the operands matters: with no panel the check is not asked for at all, so no
    // context is created just because a panel went away.
    disableCommand(mp_ActivePanel.isNull() || !graphicsCheckPassed());
}

void GrabImage::execute()
{
    switch (getSelectedParameterSetId()) {
    case ScriptSet:
        executeScript();
        return;
    case ReportSet:
        executeReport();
        return;
    default:
        return;
    }
}

// Works from cheap refusals to costly steps: parameters, file suffix, panel and graphics, picture
// size, memory, and only then rendering and writing. Failures throw, so a script notices them;
// only a missing or empty parameter set returns quietly.
void GrabImage::executeScript()
{
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    if (set == nullptr || set->isEmpty())
        return;
    qel::main::CommandParameters parameters(*this);
    QString fileName;
    int width = 0;
    if (!parameters.read(FileNameParameter, fileName)) {
        ::qConsole(tr("Parameter failure"));
        QEL_THROW(QStringLiteral("Parameter failure"));
    }
    if (!parameters.read(WidthParameter, width))
        QEL_THROW(QStringLiteral("Parameter failure"));
    if (!hasImageSuffix(fileName))
        QEL_THROW(QStringLiteral("No valid image file extension selected"));

    // The panel's size and camera are the application thread's; a process whose graphics
    // check failed grabs nothing (asked only once a panel is there, so runs without a
    // screen never try a context).
    bool hasPanel = false;
    // These locals are filled by the lambda through references, which is valid only because
    // invokeSync waits until it has run.
    bool canRender = false;
    qel::grab::gui::PanelView view;
    qel::util::WorkerDelegate::invokeSync([this, &hasPanel, &canRender, &view] {
        // The panel named by the last event comes first; without one, for example when no panel
        // event has arrived, the viewer's active panel is asked for. The width test also protects
        // the division by view.width below.
        QObject *panel = mp_ActivePanel ? mp_ActivePanel.data() : qel::grab::gui::activeScenePanel();
        hasPanel = panel != nullptr && qel::grab::gui::readPanelView(panel, view) && view.width > 0;
        canRender = hasPanel && graphicsCheckPassed();
    });
    // The picture is the view of a scene window (its camera and aspect): without one there
    // is nothing to grab, and a line that saved nothing must not pass for done.
    if (!hasPanel)
        QEL_THROW(QStringLiteral("There is no scene window to grab: open one (\"viewscene\") before \"grabimage\""));
    if (!canRender)
        QEL_THROW(QStringLiteral("This system cannot render the scene off screen (no framebuffer objects)"));
    // Truncates: width 1000 for a 1920 x 1080 window gives 562.5, so 562. A very flat window can
    // end at 0 or 1, which the next test refuses.
    const int height = int(double(width) * (double(view.height) / double(view.width)));
    if (width < 2 || height < 2)
        QEL_THROW(QString::asprintf("Target picture (%d x %d) size is to small!", width, height));
    if (!qel::gui::Viewer::getInstance()->isFboAvailable())
        QEL_THROW(QStringLiteral("Your graphics card doesn't support framebuffer objects - abort!"));
    // Stored before rendering, so the directory is remembered even if the grab fails afterwards.
    qelSettings()->setValue(QStringLiteral("lastGrabImageDirectory"), QFileInfo(fileName).absolutePath());

    WaitCursor cursor;
    // A picture larger than the free memory is refused before it is allocated: the
    // allocation could succeed on paper and the first touch of its pages end the process.
    const quint64 bytes = quint64(width) * quint64(height) * 4u;
    // Four bytes per pixel: 10000 x 5625 needs 225,000,000 bytes. The factors are widened before
    // multiplying so that large sizes do not overflow int. A reading of 0 is let through and
    // leaves the decision to the allocation.
    const quint64 available = qel::util::MemInfo::getAvailableMemory();
    QImage image;
    if (available == 0 || bytes <= available)
        image = QImage(width, height, QImage::Format_ARGB32);
    // The image is null both when the memory test skipped the allocation and when the allocation
    // itself failed, so one test covers both.
    if (image.isNull())
        QEL_THROW(QString::asprintf("Couldn't create image buffer with size (%d x %d)", width, height));
    updateProcessed(-1);
    updateText(tr("Building tiles"));
    // Nothing has been written yet, so a failed rendering leaves an existing file of that name
    // untouched.
    if (!saveImage(image, view.camera))
        QEL_THROW(QStringLiteral("Couldn't grab the scene, image '%1' not saved").arg(fileName));
    updateText(tr("Saving image"));
    QString error;
    if (!qel::io::writeImageFile(image, fileName, QByteArray(), &error))
        QEL_THROW(QStringLiteral("Couldn't save image '%1': %2").arg(fileName, error));
    QEL_LOG(qel::log::Notice, "Grab", "Image saved to '%s'", qPrintable(fileName));
}

void GrabImage::executeReport()
{
    const qel::main::ParameterSet &set = getParameterSets().back();
    // Guards the three indexed reads below.
    if (set.size() < 3)
        return;
    // The type is checked before the value is fetched; another type counts as a missing image or
    // camera, and the method then returns without rendering.
    QImage *image = set.getParameter(0)->checkType(typeid(QImage)) ? set.getParameter(0)->getNativeValue<QImage>() : nullptr;
    const Matrix *camera =
        set.getParameter(1)->checkType(typeid(Matrix)) ? set.getParameter(1)->getNativeValue<Matrix>() : nullptr;
    QObject *panel = qel::grab::gui::scenePanelOf(set.getParameter(2));
    mp_ActivePanel = panel;
    if (image == nullptr || camera == nullptr)
        return;
    updateProcessed(-1);
    // Converts dots per metre to dots per inch for the message only: 3780 x 0.0254 = 96.012, shown
    // as 96.
    updateText(tr("Grabbing image with %1 dpi").arg(QString::number(int(image->dotsPerMeterX() * 0.0254), 10)));
    saveImage(*image, *camera);
}

// The one place where both ways meet. It is virtual, so a subclass can replace the rendering while
// the parameter handling stays the same. The renderer lives for a single picture.
bool GrabImage::saveImage(QImage &image, const Matrix &camera)
{
    qel::grab::render::TiledSceneRenderer renderer(qel::scene::GlobalScene::get());
    renderer.setShowProgress(true);
    return renderer.render(image, camera);
}

} // namespace grab
} // namespace commands
} // namespace qel
