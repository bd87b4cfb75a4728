#include "kestovar/commands/project/Save.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/EntryWriting.h"
#include "kernel/util/io/MD5.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kernel/util/io/WholeWrite.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/PartAccess.h"
#include "kestovar/io/CollisionEntries.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QCoreApplication>
#include <QThread>
#include <QTemporaryFile>

#include <set>

namespace qel {
namespace commands {
namespace collision {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
namespace entries = qel::collision::entries;

const char *const Save::CommandName = "collisionsave";

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("qel::commands::collision::Save", text);
}

QByteArray local(const QString &text)
{
    return text.toLocal8Bit();
}

/// The element's collision scene element decides whether its contacts are shown; a model
/// without one counts as shown. A load's clear on another thread may take the display from
/// the model meanwhile: the handle found keeps it alive while it is asked.
bool collisionVisible(const qel::scene::SceneElement *element)
{
    const qel::scene::SceneElement::HandleList found = element->findAllChildsOfType(QStringLiteral("Collision"), false);
    return found.empty() || found.front()->isVisible();
}

} // namespace

Save::Save(qel::io::VyrTarFile *archive, qel::collision::CollisionGroupsMap *results,
           qel::collision::CommentMap *comments)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Save the collision data into the project"),
                                               QString::fromLatin1(CommandName))),
      mp_Archive(archive), mp_Results(results), mp_Comments(comments)
{
}

Save::~Save() = default;

qel::main::Command *Save::clone() const
{
    QEL_LOG(log::Error, "Collision", "cloning of this command is not allowed");
    return nullptr;
}

void Save::execute()
{
    // A part that fails leaves the archive incomplete with the reason: the save then fails.
    qel::io::writeEntries(mp_Archive, QStringLiteral("The collision data"), [this] { saveEntries(); });
}

void Save::saveEntries()
{
    // A load's clear on another thread removes models' stores from the controller's map
    // and empties the comments while the save walks them: the save walks copies made under
    // the map's lock and holds a use of the handlers, which keeps every store of the copy
    // until it ends.
    qel::collision::Handler::HandlerUse use;
    qel::collision::CollisionGroupsMap results;
    qel::collision::CommentMap comments;
    if (mp_Results && qel::collision::Handler::exists()) {
        qel::collision::Handler *controller = qel::collision::Handler::getInstance();
        use = controller->useHandlers();
        for (;;) {
            const std::unique_lock<QMutex> hold = controller->tryHoldResults();
            if (hold.owns_lock()) {
                results = *mp_Results;
                if (mp_Comments)
                    comments = *mp_Comments;
                break;
            }
            QThread::msleep(1);
        }
    } else {
        if (mp_Results)
            results = *mp_Results;
        if (mp_Comments)
            comments = *mp_Comments;
    }
    // Every entry is tried: a failing one costs only itself, and the run then ends failed.
    int failed = 0;
    for (const auto &entry : results)
        if (entry.first && entry.second && !saveModel(entry.first, entry.second))
            ++failed;
    updateText(tr("Saving collision comments"));
    failed += saveComments(comments) ? 0 : 1;
    updateText(tr("Saving overlay colors"));
    failed += saveOverlayColors(results) ? 0 : 1;
    updateText(tr("Saving general collision settings"));
    failed += saveGeneralCollision() ? 0 : 1;
    if (failed)
        QEL_THROW(QStringLiteral("%1 collision entries could not be written").arg(failed));
}

bool Save::saveModel(const qel::scene::SceneElement *element, CollisionGroups *groups)
{
    const QString name = element->getName();
    const qel::scene::CMeshO *mesh = qel::collision::partMesh(element);
    if (!mesh) {
        QEL_LOG(log::Warning, "Collision", "Collision data for non SceneVCGModel '%s' found - ignoring",
                local(name).constData());
        return true;
    }
    updateText(tr("Saving collision information for %1").arg(name));
    const size_t faceSize = mesh->face.size();
    const size_t vertexSize = mesh->vert.size();
    if (faceSize != size_t(mesh->fn))
        QEL_LOG(log::Warning, "Collision", "Facecounter of mesh '%s' differs from size of the facecontainer",
                local(name).constData());

    // Numbers in step and list order; a group listed twice keeps its first number.
    std::map<const CollisionGroup *, qint32> numbers;
    qint32 counter = 0;
    const size_t steps = groups->getCollisionTimes();
    for (size_t t = 0; t < steps; ++t)
        for (const CollisionGroup *group : *groups->getCollisionGroupTimeT(t)) {
            if (!numbers.emplace(group, counter).second)
                QEL_LOG(log::Warning, "Collision", "Duplicate group found!");
            else
                ++counter;
        }

    entries::ModelEntry entry;
    entry.visible = collisionVisible(element);
    entry.steps.resize(steps);
    for (size_t t = 0; t < steps; ++t)
        for (const CollisionGroup *group : *groups->getCollisionGroupTimeT(t)) {
            entries::GroupRecord record;
            record.timeStep = qint32(t);
            record.name = group->getName();
            record.comment = group->getCollisionComment();
            record.color = group->getColor();
            record.normalInverted = group->isNormalInverted();
            record.rightAligned = group->isRightAligned();
            record.index = numbers[group];
            // Faces and vertices are ordered by address, which is container order.
            for (const qel::scene::CFaceO *face : group->getFaces()) {
                const size_t index = mesh->index(face);
                if (index < faceSize)
                    record.faces.push_back(qint32(index));
                else
                    QEL_LOG(log::Warning, "Collision", "Face index %zu of CollisionGroup is behind end %zu/%d", index,
                            faceSize, mesh->fn);
            }
            for (const auto &distance : *group->getDistanceField()) {
                const size_t index = mesh->index(distance.first);
                if (index < vertexSize)
                    record.distances.emplace_back(qint32(index), distance.second);
                else
                    QEL_LOG(log::Warning, "Collision", "Vertex index %zu of CollisionGroup is behind end %zu/%d", index,
                            vertexSize, mesh->vn);
            }
            for (const CollisionGroup *precursor : group->getPreCursors()) {
                auto found = numbers.find(precursor);
                if (found != numbers.end())
                    record.precursors.push_back(found->second);
                else
                    QEL_LOG(log::Warning, "Collision",
                            "CollisionGroup found which is not part of the CollisionGroups-Container!");
            }
            entry.steps[t].push_back(std::move(record));
        }

    // The counter keeps names unique within the archive, whatever the models are called.
    const QString entryName =
        QStringLiteral("%1-%2.qelcollision").arg(qel::util::MD5::calc(name)).arg(m_EntryCounter++);
    if (!addEntry(entries::writeModelEntry(entry), entryName))
        return false;
    m_EntryNames[element] = entryName;
    return true;
}

bool Save::saveComments(const qel::collision::CommentMap &copy)
{
    entries::CommentEntry comments;
    for (const auto &comment : copy)
        comments.emplace_back(quint32(comment.first), comment.second);
    return addEntry(entries::writeCommentEntry(comments), QStringLiteral("comments.bin"));
}

bool Save::saveOverlayColors(const qel::collision::CollisionGroupsMap &results)
{
    entries::OverlayEntry overlays;
    for (const auto &entry : results) {
        if (!entry.first || !entry.second)
            continue;
        entries::OverlayBlock block;
        block.element = entry.first->getName();
        for (size_t t = 0; t < entry.second->getCollisionTimes(); ++t)
            block.colors.push_back(t < entry.second->getOverlayColorCount() ? entry.second->getOverlayColorTimeT(t)
                                                                             : QColor(Qt::red));
        overlays.push_back(std::move(block));
    }
    return addEntry(entries::writeOverlayEntry(overlays), QStringLiteral("overlaycolors.bin"));
}

bool Save::saveGeneralCollision()
{
    qel::collision::Handler *handler = qel::collision::Handler::getInstance();
    entries::GeneralEntry general;
    general.alpha = handler->getCollisionAlpha();
    general.gradientSteps = handler->getGradientSteps();
    general.showDistanceField = handler->isShowDistanceField();
    general.collisionDistance = handler->getCollisionDistance();
    general.gradient = handler->getGradient();
    std::set<QString> written;
    for (const auto &entry : m_EntryNames) {
        general.entryNames.emplace_back(entry.first->getName(), entry.second);
        written.insert(entry.second);
    }
    for (const auto &kept : m_KeptEntries)
        if (!written.count(kept.second))
            general.entryNames.push_back(kept);
    return addEntry(entries::writeGeneralEntry(general), QStringLiteral("generalcollisiondata.bin"));
}

bool Save::addEntry(const QByteArray &bytes, const QString &name)
{
    const QString entryName = QStringLiteral("collision/") + name;
    if (!mp_Archive) {
        QEL_LOG(log::Error, "Collision", "could not add %s: no archive", local(entryName).constData());
        return false;
    }
    // An entry that is not written leaves the archive incomplete with its reason: the project
    // save then fails and keeps the old file, never a project without its collision steps.
    const auto failed = [&](const QString &reason) {
        const QString text = QStringLiteral("Couldn't write the collision entry %1 %2").arg(entryName, reason);
        QEL_LOG(log::Error, "Collision", "%s", local(text).constData());
        mp_Archive->abandon(text);
        return false;
    };
    QTemporaryFile file;
    if (!file.open() || !qel::io::writeAll(file, bytes) || !file.flush())
        return failed(qel::io::temporaryFileFailure(file));
    if (!mp_Archive->addFile(&file, entryName))
        return failed(QStringLiteral("into the project: ") + mp_Archive->errorString());
    return true;
}

} // namespace collision
} // namespace commands
} // namespace qel
