/*
 * Lets this process compute positions of another instance's grid job. The constructor takes over
 * an accepted connection, and execute then runs the exchange in a strict order: handshake, consent
 * to replace the scene, project, two element names, grid, and finally the point loop in
 * computePoints. The order matters because names resolve only in the loaded scene, and the job
 * needs both elements and the grid. A process-wide flag admits one exchange at a time, since all
 * of them would work on the same global scene. Scope-bound objects undo the claims and the loaded
 * scene on every way out.
 */
#include "dunmire/network/GridClient.h"

#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"
#include "dunmire/network/GridProtocol.h"
#include "dunmire/scene/SceneGrid.h"

#include "corrow/socket/Socket.h"
#include "harrowby/commands/ClearScene.h"
#include "harrowby/commands/ConsoleText.h"
#include "harrowby/commands/Save.h"
#include "harrowby/commands/TransferSupport.h"
#include "harrowby/gui/ProjectQuestions.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"
#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/io/WholeWrite.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QDir>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <memory>
#include <mutex>

#include <unistd.h>

namespace qel {
namespace commands {
namespace indentation {

using qel::indentation::Grid;
using qel::indentation::GridJob;
using qel::indentation::GridManager;
using qel::io::network::Socket;
namespace protocol = qel::indentation::protocol;

namespace {

const char *const Category = "Indentation";

// Guards s_Busy alone and is held just for reading or writing it, not for the length of an
// exchange, so isBusy does not wait for one to finish.
std::mutex s_BusyMutex;
bool s_Busy = false;

/// The process-wide busy flag, claimed for one exchange and cleared however it ends.
class BusyClaim
{
public:
    bool claim()
    {
        // Test and set happen under one lock; otherwise two runs could both see false and go on to
        // replace each other's scene.
        std::lock_guard<std::mutex> lock(s_BusyMutex);
        if (s_Busy)
            return false;
        // m_Held records that this object set the flag, which the destructor relies on.
        s_Busy = m_Held = true;
        return true;
    }
    ~BusyClaim()
    {
        // A refused claim must leave the flag alone: it belongs to the run that is still going,
        // and clearing it would let a third run in.
        if (!m_Held)
            return;
        std::lock_guard<std::mutex> lock(s_BusyMutex);
        s_Busy = false;
    }

private:
    bool m_Held = false;
};

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

/// Clears the scene (a new, empty project) in the calling thread.
void clearScene()
{
    qel::commands::project::runSynchronously(new qel::commands::project::ClearScene(false));
}

/// The last "grid" of the XML; null with the reason when there is none.
std::unique_ptr<Grid> readGrid(const QByteArray &xml, QString *error)
{
    // A later readable grid replaces an earlier one, while one that fails to load leaves the
    // earlier in place. The error text can therefore be set although a grid is returned, so
    // callers test the pointer first and use the text just to explain a null. An XML error after a
    // good grid is logged and the grid still returned.
    std::unique_ptr<Grid> grid;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("grid")) {
            QString why;
            Grid *read = Grid::load(&reader, &why);
            if (read)
                grid.reset(read);
            else
                *error = why;
        }
    }
    if (reader.hasError())
        QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(reader.errorString()));
    return grid;
}

} // namespace

GridClient::GridClient(Socket *socket)
    : QObject(nullptr),
      Command(new qel::main::CommandDescriptor(QStringLiteral("Handles the client connection"),
                                               QStringLiteral("gridclient")))
{
    // execute blocks on the socket, for minutes between points, so it must not run on the thread
    // that accepts connections.
    m_CommandExecution = InOwnThread;
    m_Abortable = true;
    if (!socket)
        return;
    m_Peer = socket->peerAddress().toString();
    // The socket belongs to the accepting thread; the run's thread takes the connection
    // over through a descriptor of its own, and the accepting thread drops its object.
    m_Descriptor = int(::dup(int(socket->socketDescriptor())));
    // Comes after dup: abort closes the socket's own descriptor, while the duplicate keeps the
    // connection open. If dup failed, m_Descriptor is -1 and execute reports that the connection
    // could not be taken.
    socket->abort();
    socket->deleteLater();
}

GridClient::~GridClient()
{
    // Reached with a valid descriptor when the command is destroyed without having run; execute
    // resets the field to -1 as it takes the descriptor.
    if (m_Descriptor >= 0)
        ::close(m_Descriptor);
}

bool GridClient::isBusy()
{
    // The answer can be outdated once the lock is released. It suits an early look, but the
    // decision is made by BusyClaim::claim.
    std::lock_guard<std::mutex> lock(s_BusyMutex);
    return s_Busy;
}

void GridClient::progress(int percent)
{
    updateProcessed(percent);
}

void GridClient::execute()
{
    updateProcessed(-1);
    Socket socket;
    const int descriptor = m_Descriptor;
    // From here the descriptor has one owner, the local socket, or this method if the socket
    // refuses it. Leaving the field set would make the destructor close the same number again,
    // which by then may belong to something else.
    m_Descriptor = -1;
    if (descriptor < 0
        || !socket.setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState,
                                       QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        if (descriptor >= 0)
            ::close(descriptor);
        QEL_LOG(qel::log::Warning, Category, "Could not take the connection from %s", qPrintable(m_Peer));
        return;
    }
    QEL_LOG(qel::log::Information, Category, "Incoming connection from: %s", qPrintable(m_Peer));
    BusyClaim busy;
    if (!busy.claim()) {
        QEL_LOG(qel::log::Notice, Category, "A job is currentlly processed.");
        return;
    }
    const auto failed = [&socket] {
        QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(socket.errorString()));
    };

    // Handshake: small messages, each within the handshake time-out.
    socket.setMessageTimeout(protocol::HandshakeTimeoutMs);
    socket.setStallTimeout(protocol::HandshakeTimeoutMs);
    socket.setMaxPayloadSize(protocol::MaxShortPayload);
    QByteArray magic;
    if (!socket.receiveValidCommand(protocol::GridJobCommand, magic, m_Abort))
        return failed();
    // Magic and identifier are checked before prepareScene, so a sender that does not fit is
    // turned away without the user being asked anything or the scene being touched.
    if (!protocol::isMagic(magic)) {
        QEL_LOG(qel::log::Warning, Category, "Invalid magic/version received!");
        return;
    }
    QString uuid;
    if (!socket.receiveValidCommand(protocol::UuidCommand, uuid, m_Abort))
        return failed();
    // An instance serving itself would clear and reload the very scene its own job is running on.
    if (uuid == GridManager::getInstance()->getUuid()) {
        QEL_LOG(qel::log::Notice, Category, "Sending and receiving on the same instance is not supported.");
        return;
    }
    if (!prepareScene())
        return;

    // The project: streamed into a temporary file, loaded with every check of a project
    // opened from disk.
    updateText(QStringLiteral("Receiving project"));
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/qel_remote_XXXXXX.qelproject"));
    if (!file.open()) {
        QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(file.errorString()));
        return;
    }
    // This object was made on the listener's thread, so an automatic connection would queue the
    // calls there. The direct one runs progress in this thread while receive is working, and it is
    // cut afterwards so that later messages do not move the percentage.
    connect(&socket, &Socket::progress, this, &GridClient::progress, Qt::DirectConnection);
    const bool received = socket.receive(protocol::ProjectFileCommand, &file, m_Abort);
    disconnect(&socket, &Socket::progress, this, &GridClient::progress);
    if (!received)
        return failed();
    updateProcessed(-1);
    updateText(QStringLiteral("Loading project"));
    // The project is loaded by file name, so bytes still in this object's buffer would be missing
    // from what the loader reads. A full disk can show up here for the first time.
    if (!file.flush()) {
        QEL_LOG(qel::log::Warning, Category, "Couldn't store the received project: %s",
                qPrintable(qel::io::writeFailure(file)));
        return;
    }
    QString loadError;
    const bool loaded = qel::main::Overseer::getInstance()->runScriptLineAndWait(
        qel::main::ScriptLine::build(QStringLiteral("loadproject"), {file.fileName()}), &loadError);
    // The file has to exist until the load has returned; after that nothing here needs it. On
    // earlier returns QTemporaryFile removes it itself.
    file.close();
    file.remove();
    // From here on the scene holds the sender's project, which goes again at every end.
    struct ClearAtEnd
    {
        // Declared after busy and so destroyed before it: the scene is emptied while the flag is
        // still held, and no other exchange can start loading in between. The handles and the grid
        // below are declared later still and are released before the clearing.
        ~ClearAtEnd() { clearScene(); }
    } clearAtEnd;
    if (!loaded) {
        QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(loadError));
        return;
    }
    // What the load handed to the application thread and the collision module's passes it
    // started are done before the first point is computed on the new scene.
    qel::util::WorkerDelegate::invokeSync([] {});
    qel::collision::Handler::getInstance()->waitForDetections();
    // Grids stored in the project are dropped; the one to compute on arrives in its own message
    // below.
    for (const auto &grid : scene()->getSceneElementsOfType(qel::scene::indentation::SceneGrid::TypeName))
        scene()->removeElement(grid);

    updateText(QStringLiteral("Receiving element names"));
    QString movingName;
    if (!socket.receiveValidCommand(protocol::MovingNameCommand, movingName, m_Abort))
        return failed();
    const GridJob::ElementHandle moving = scene()->getSceneElement(movingName);
    if (!moving) {
        QEL_LOG(qel::log::Warning, Category, "Moving object '%s' was not found.", qPrintable(movingName));
        return;
    }
    QString staticName;
    if (!socket.receiveValidCommand(protocol::StaticNameCommand, staticName, m_Abort))
        return failed();
    const GridJob::ElementHandle fixed = scene()->getSceneElement(staticName);
    if (!fixed) {
        QEL_LOG(qel::log::Warning, Category, "Static object '%s' was not found.", qPrintable(staticName));
        return;
    }

    updateText(QStringLiteral("Receiving grid"));
    // The grid may be far larger than a name, so the cap is raised for this one message;
    // computePoints lowers it again for points.
    socket.setMaxPayloadSize(Socket::DefaultMaxPayloadSize);
    QByteArray gridXml;
    if (!socket.receiveValidCommand(protocol::GridCommand, gridXml, m_Abort))
        return failed();
    QString gridError;
    std::unique_ptr<Grid> grid = readGrid(gridXml, &gridError);
    gridXml.clear();
    if (!grid) {
        // No reason is given when the document held no "grid" element at all.
        if (gridError.isEmpty())
            QEL_LOG(qel::log::Warning, Category, "Could not load grid!");
        else
            QEL_LOG(qel::log::Warning, Category, "Could not load grid! %s", qPrintable(gridError));
        return;
    }
    // Taken now because computePoints replaces the grid's positions with a single one, after which
    // the full count is gone.
    const std::size_t total = grid->getPositions()->size();
    const int computed = computePoints(socket, *grid, moving, fixed, total);
    socket.close();
    // The user of this instance sees that it worked for another one.
    qel::commands::project::toConsole(
        tr("Computed %n position(s) of a remote indentation job from %1", nullptr, computed).arg(m_Peer));
}

bool GridClient::prepareScene()
{
    if (scene()->isClean())
        return true;
    const QMessageBox::StandardButton answer = qel::main::Questions::ask(
        tr("Remote project"),
        tr("A remote job wants to use your QEL, but your scene is not clean. You could save now your work and continue "
           "or ignore this job, too. Do you want to clear your scene?"),
        QMessageBox::Save | QMessageBox::Yes | QMessageBox::Ignore, QMessageBox::Ignore, QMessageBox::Ignore);
    if (answer == QMessageBox::Ignore) {
        QEL_LOG(qel::log::Warning, Category, "Scene is not clean, ignoring remote job!");
        return false;
    }
    // Yes skips this block and goes straight to clearing, giving up unsaved work. With Save, a
    // cancelled file name or a failed save refuses the job and leaves the scene as it was.
    if (answer == QMessageBox::Save) {
        const QString name = qel::gui::project::ProjectQuestions::saveFileName();
        if (name.isEmpty()
            || !qel::commands::project::runSynchronously(new qel::commands::project::Save(name, true))) {
            QEL_LOG(qel::log::Warning, Category, "Scene is not clean, ignoring remote job!");
            return false;
        }
    }
    clearScene();
    // clearScene returns nothing, so success is read from the scene itself.
    if (!scene()->isClean()) {
        QEL_LOG(qel::log::Warning, Category, "Scene is not clean, ignoring remote job!");
        return false;
    }
    return true;
}

int GridClient::computePoints(Socket &socket, Grid &grid, const GridJob::ElementHandle &moving,
                              const GridJob::ElementHandle &fixed, std::size_t total)
{
    int computed = 0;
    // Point texts are short but may be far apart, hence a smaller size cap and a longer wait than
    // in the handshake. The stall time-out set there stays in force.
    socket.setMaxPayloadSize(protocol::MaxPointPayload);
    socket.setMessageTimeout(protocol::PointWaitMs);
    while (!isAborted()) {
        updateText(QStringLiteral("Waiting for remote data"));
        QString command;
        quint32 length = 0;
        if (!socket.receiveCommand(command, length, m_Abort)) {
            // An abort also makes the receive fail; it is a wanted end and not worth a warning.
            if (!isAborted())
                QEL_LOG(qel::log::Warning, Category, "%s", qPrintable(socket.errorString()));
            return computed;
        }
        if (command == protocol::ByeCommand)
            return computed;
        if (command != protocol::PointCommand) {
            QEL_LOG(qel::log::Warning, Category, "Invalid command received!");
            return computed;
        }
        QString text;
        if (!socket.receiveData(text, length, m_Abort)) {
            if (!isAborted())
                QEL_LOG(qel::log::Warning, Category, "Invalid points received! %s", qPrintable(socket.errorString()));
            return computed;
        }
        protocol::Point point;
        QString why;
        if (!protocol::parsePoint(text, total, &point, &why)) {
            QEL_LOG(qel::log::Warning, Category, "Invalid points received! %s", qPrintable(why));
            return computed;
        }
        // parsePoint has ensured remaining <= total, so the unsigned subtraction cannot wrap. With
        // 200 positions and 50 remaining this shows 75.
        updateProcessed(total > 0 ? int(double(total - point.remaining) / double(total) * 100.0) : 100);
        updateText(QStringLiteral("Executing local job"));
        // The grid is narrowed to the received position and the job gets a clone, so the same grid
        // object serves the next point.
        grid.setPositions({new Grid::Vector4(point.position)});
        std::unique_ptr<GridJob> job(new GridJob(moving, fixed, grid.clone()));
        // A run refused (this instance runs a search of its own) or cut short has no
        // complete answer: the client gives the position to another worker.
        qel::collision::Handler *tools = qel::collision::Handler::getInstance();
        // Claimed for each point and released at the end of the loop pass, so this instance can
        // start a search of its own while it waits for the next point.
        const bool claimed = tools->claimRun();
        struct Release
        {
            qel::collision::Handler *tools;
            bool claimed;
            ~Release()
            {
                if (claimed)
                    tools->releaseRun();
            }
        } release{tools, claimed};
        // Without the claim startJob is not called at all. Passing m_Abort lets an abort cut a
        // running computation short.
        const bool ran = claimed && GridManager::getInstance()->startJob(job.get(), &m_Abort, false, false, false);
        // Tested before ran, so that an aborted job is neither reported as a failure nor sent half
        // done.
        if (isAborted())
            return computed;
        if (!ran) {
            QEL_LOG(qel::log::Warning, Category, "The point could not be computed here; the remote job ends");
            return computed;
        }
        updateText(QStringLiteral("Sending result"));
        socket.send(protocol::ResultCommand, protocol::jobDocument(*job)); // a failed send shows at the next receive
        // Counts answers handed to the socket, not ones known to have arrived.
        ++computed;
    }
    return computed;
}

} // namespace indentation
} // namespace commands
} // namespace qel
