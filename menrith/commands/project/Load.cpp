/*
 * Restores the trajectory results of a project from an archive. execute() first reads and parses
 * the XML entry and the two older binary entries into locals, throwing on one that cannot be used,
 * and only then changes the controller's results. The XML part is applied with the results' events
 * held back by HeldEvents; the binary data follows after that hold has ended. Names turns stored
 * element names into elements of the tree being loaded and is shared by both results, so a name is
 * searched for once. An archive without the XML entry changes nothing.
 */
#include "menrith/commands/project/Load.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/SceneTrajectoryPath.h"
#include "menrith/elements/SceneTriangleTrajectoryPath.h"
#include "menrith/io/TrajectoryInfosXml.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/scene/SceneElement.h"

#include <QCoreApplication>
#include <QHash>
#include <QVariant>

namespace qel {
namespace commands {
namespace trajectory {

using qel::scene::SceneElement;
using qel::trajectory::AdvancedTrajectoryInfo;
using qel::trajectory::TrajectoryHandler;
using qel::trajectory::TrajectoryInfo;
namespace infos = qel::trajectory::infos;

const char *const Load::CommandName = "trajectoryload";

namespace {

QString tr(const char *text)
{
    // Translations are looked up under this context, so changing the string would lose them.
    return QCoreApplication::translate("qel::commands::trajectory::Load", text);
}

/// Holds back the events of both results while the entry is applied, on every way out.
class HeldEvents
{
public:
    // The results are passed as bare addresses because they serve only as the event sources to
    // mute; nothing is read through them.
    HeldEvents(const void *simple, const void *advanced) : mp_Simple(simple), mp_Advanced(advanced)
    {
        qel::main::EventManager::getInstance()->ignoreAllEventsFrom(mp_Simple, true);
        qel::main::EventManager::getInstance()->ignoreAllEventsFrom(mp_Advanced, true);
    }
    ~HeldEvents()
    {
        qel::main::EventManager::getInstance()->ignoreAllEventsFrom(mp_Simple, false);
        qel::main::EventManager::getInstance()->ignoreAllEventsFrom(mp_Advanced, false);
    }
    // A copy would switch the events back on when it is destroyed, while the original is still
    // meant to hold them.
    HeldEvents(const HeldEvents &) = delete;
    HeldEvents &operator=(const HeldEvents &) = delete;

private:
    const void *mp_Simple;
    const void *mp_Advanced;
};

/// Stored names resolved below the tree being loaded; each missing name is reported once.
class Names
{
public:
    explicit Names(SceneElement *root) : mp_Root(root) {}

    // Looks a name up in the tree once and remembers the outcome, a null handle included. A name
    // absent from the tree but used in 500 stored steps costs one search and one warning, worded
    // by the first caller to ask. missing is a printf-style format and needs exactly one %s.
    SceneElement::Handle find(const QString &name, const char *missing)
    {
        auto known = m_Found.constFind(name);
        if (known != m_Found.constEnd())
            return known.value();
        SceneElement::Handle element = mp_Root->findChildWithName(name, true);
        m_Found.insert(name, element);
        if (!element)
            QEL_LOG(log::Warning, "Trajectory", missing, name.toLocal8Bit().constData());
        return element;
    }

    // Names without an element are left out, so the map can be smaller than the stored one, even
    // empty.
    qel::collision::ElementMatrixMap matrices(const qel::trajectory::XMLTools::NameMap &names)
    {
        qel::collision::ElementMatrixMap result;
        for (const auto &entry : names)
            if (SceneElement::Handle element = find(entry.first, "Element (%s) is not part of the given tree"))
                result.emplace(element, entry.second);
        return result;
    }

    qel::trajectory::DeltaMap deltas(const std::vector<std::pair<QString, qel::trajectory::Point>> &stored)
    {
        qel::trajectory::DeltaMap result;
        for (const auto &entry : stored)
            if (SceneElement::Handle element = find(entry.first, "Element (%s) is not part of the given tree"))
                result.emplace(element, entry.second);
        return result;
    }

    // Adds one map for each stored step even if none of its names was found, so the list keeps its
    // length and step i stays at index i.
    qel::trajectory::MatrixMapList matrixList(const std::vector<qel::trajectory::XMLTools::NameMap> &stored)
    {
        qel::trajectory::MatrixMapList result;
        for (const auto &names : stored)
            result.push_back(matrices(names));
        return result;
    }

private:
    SceneElement *mp_Root;
    QHash<QString, SceneElement::Handle> m_Found;
};

const char *const MissingElement = "Element with name '%s' is not part of the currently loading tree.";

// A negative flag means there is nothing to apply; 1 shows the path, other values hide it. If the
// tree has no path element of the type, the flag is kept on the root as custom data under key
// instead.
void applyVisibility(SceneElement *root, const infos::Part &part, const QString &typeName, const char *key)
{
    if (part.visible < 0)
        return;
    const bool visible = part.visible == 1;
    if (SceneElement::Handle path = root->findFirstChildOfType(typeName, false))
        path->setVisible(visible);
    else
        root->setCustomData(QLatin1String(key), QVariant(visible));
}

/// The step shown when the project was saved; the scene's matrices already stand there.
/// A step the result does not have is said and left: the result shows its first step.
template <class Info> void restoreShownStep(Info &info, qint64 position)
{
    // Tested before the cast below: as a quint64, -1 would become 18446744073709551615.
    if (position < 0)
        return;
    if (!info.restorePosition(quint64(position)))
        QEL_LOG(log::Warning, "Trajectory", "The stored shown step %lld is not part of the trajectory; step 0 is shown",
                position);
}

} // namespace

Load::Load(qel::io::VyrTarFile *archive, qel::scene::SceneElement *root)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Load the trajectory data into the project"),
                                               QString::fromLatin1(CommandName))),
      mp_Archive(archive), mp_Root(root)
{
}

Load::~Load() = default;

qel::main::Command *Load::clone() const
{
    QEL_LOG(log::Error, "Trajectory", "cloning of this command is not allowed");
    return nullptr;
}

void Load::execute()
{
    TrajectoryHandler *controller = TrajectoryHandler::existingInstance();
    if (!mp_Archive || !mp_Root || !controller)
        QEL_THROW(QStringLiteral("trajectory data not loaded: the load was started without its data"));
    const QString entry = QString::fromLatin1(infos::EntryName);
    // The binary entries are read only together with the XML entry.
    if (!mp_Archive->fileExists(entry))
        return;
    updateText(tr("Loading trajectory infos"));

    // Everything is read and checked before the first result changes.
    bool ok = false;
    const QByteArray bytes = mp_Archive->getFileData(entry, &ok);
    if (!ok)
        QEL_THROW(QStringLiteral("%1 could not be read: %2").arg(entry, mp_Archive->errorString()));
    infos::Document document;
    QString error;
    if (!infos::read(bytes, &document, &error))
        QEL_THROW(error);
    qel::trajectory::PointList legacyPoints;
    std::deque<qel::math::Matrix<double, 4, 4>> legacyMatrices;
    qel::trajectory::TriangleList legacyTriangles;
    const bool hasPoints = mp_Archive->fileExists(QLatin1String(infos::PointsEntryName));
    const bool hasAdvanced = mp_Archive->fileExists(QLatin1String(infos::AdvancedEntryName));
    if (hasPoints) {
        const QByteArray data = mp_Archive->getFileData(QLatin1String(infos::PointsEntryName), &ok);
        // If the entry cannot be fetched, readPoints() is skipped and error has no reason for it,
        // so the text is chosen by ok.
        if (!ok || !infos::readPoints(data, &legacyPoints, &error))
            QEL_THROW(ok ? error : QStringLiteral("%1 could not be read").arg(QLatin1String(infos::PointsEntryName)));
    }
    if (hasAdvanced) {
        const QByteArray data = mp_Archive->getFileData(QLatin1String(infos::AdvancedEntryName), &ok);
        if (!ok || !infos::readAdvanced(data, &legacyMatrices, &legacyTriangles, &error))
            QEL_THROW(ok ? error : QStringLiteral("%1 could not be read").arg(QLatin1String(infos::AdvancedEntryName)));
    }

    if (!document.version.isEmpty()) {
        updateText(tr("Loading trajectory infos version %1").arg(document.version));
        QEL_LOG(log::Information, "Trajectory", "Trajectory version %s found.", document.version.toLatin1().constData());
    }
    TrajectoryInfo *simple = controller->getTrajectoryInfo();
    AdvancedTrajectoryInfo *advanced = controller->getAdvancedTrajectoryInfo();
    Names names(mp_Root);
    // Declared outside the block because the older triangles further down still need it.
    SceneElement::Handle advancedElement;
    {
        // Ends with this block, also when something inside throws. The setters for the binary data
        // below run with events on again.
        HeldEvents held(simple, advanced);
        if (document.hasMode) {
            // The stored number is compared before the cast, so an unknown value never becomes a
            // MODE; the current mode then stays.
            if (document.mode == TrajectoryHandler::SIMPLE || document.mode == TrajectoryHandler::ADVANCED
                || document.mode == TrajectoryHandler::NEITHER)
                controller->switchMode(TrajectoryHandler::MODE(document.mode));
            else
                QEL_LOG(log::Warning, "Trajectory", "Unknown trajectory mode %d - ignored", document.mode);
        }
        const infos::Part &s = document.simple;
        if (s.hasLambda)
            simple->setLambda(s.lambda);
        // A name that is not found leaves the scene element as it was; the points are still
        // applied.
        if (s.hasElement)
            if (SceneElement::Handle element = names.find(s.elementName, MissingElement))
                simple->setSceneElement(element.get());
        applyVisibility(mp_Root, s, qel::scene::trajectory::SceneTrajectoryPath::TypeName, "scenetrajectorypath-visible");
        if (s.present) {
            if (s.matrices.empty()) {
                QEL_LOG(log::Warning, "Trajectory", "There are only points, using old trajectory style.");
                simple->setPoints(&s.points);
            } else {
                const qel::trajectory::MatrixMapList maps = names.matrixList(s.matrices);
                const qel::trajectory::DeltaMap deltas = names.deltas(s.deltas);
                simple->setPointsAndMatricies(&s.points, &maps, &deltas, &s.flags);
            }
            // Follows the setters, since the position refers to a step of the result just applied.
            restoreShownStep(*simple, s.position);
        }

        const infos::Part &a = document.advanced;
        if (a.hasLambda)
            advanced->setLambda(a.lambda);
        // Not handed to the advanced result here: only the older triangles below make use of it.
        if (a.hasElement)
            advancedElement = names.find(a.elementName, MissingElement);
        applyVisibility(mp_Root, a, qel::scene::trajectory::SceneTriangleTrajectoryPath::TypeName,
                        "scenetriangletrajectorypath-visible");
        if (a.present) {
            // Triangles without matrices are not applied: the advanced result keeps its triangles,
            // a warning is logged and the load goes on.
            if (!a.matrices.empty()) {
                const qel::trajectory::MatrixMapList maps = names.matrixList(a.matrices);
                const qel::trajectory::DeltaMap deltas = names.deltas(a.deltas);
                advanced->setTrianglesAndMatrices(&a.triangles, &maps, &deltas, &a.flags);
                restoreShownStep(*advanced, a.position);
            } else {
                QEL_LOG(log::Warning, "Trajectory", "There are invalid advanced trajectory informations.");
            }
        }
    }

    // Comes after the XML part, so when both carry points, the ones from the binary entry are set
    // last.
    if (hasPoints) {
        updateText(tr("Loading trajectory points"));
        simple->setPoints(&legacyPoints);
    }
    if (hasAdvanced) {
        updateText(tr("Loading advanced trajectory positions"));
        // The older matrices carry no element names, so they need the one element named in the XML
        // entry. If it is missing, this is logged and what has been applied so far remains.
        if (advancedElement)
            advanced->setTrianglesAndMatrices(&legacyMatrices, &legacyTriangles, advancedElement);
        else
            QEL_LOG(log::Error, "Trajectory",
                    "Could not set the triangles and matrices of the advanced trajectory (element not set)");
    }
}

} // namespace trajectory
} // namespace commands
} // namespace qel
