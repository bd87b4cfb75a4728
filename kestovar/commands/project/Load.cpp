/*
 * Restores the collision data of an archive into a scene in two phases. The first walks the mesh
 * models under the root, finds the archive entry belonging to each and parses it, together with
 * the general, comment and overlay entries, into a staging structure. The second copies the staged
 * display settings into the caller's record, builds the groups of each staged model and then puts
 * comments and overlay colours on top. A damaged entry throws during the first phase, so groups,
 * comments and colours are touched only once parsing has succeeded. Models must already have a
 * store in the results map, because none is created here.
 */
#include "kestovar/commands/project/Load.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kestovar/commands/project/GeneralCollisionData.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/PartAccess.h"
#include "kestovar/io/CollisionEntries.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace qel {
namespace commands {
namespace collision {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
using qel::scene::SceneElement;
namespace entries = qel::collision::entries;

const char *const Load::CommandName = "collisionload";

namespace {

// These three names must match what Save writes: its addEntry puts "collision/" in front of the
// bare file names. An entry under another name would count as absent, which is no error here.
const QString GeneralEntryName = QStringLiteral("collision/generalcollisiondata.bin");
const QString CommentEntryName = QStringLiteral("collision/comments.bin");
const QString OverlayEntryName = QStringLiteral("collision/overlaycolors.bin");

QString tr(const char *text)
{
    return QCoreApplication::translate("qel::commands::collision::Load", text);
}

// The result is a temporary, so its constData() is good only within the logging statement that
// calls it.
QByteArray local(const QString &text)
{
    return text.toLocal8Bit();
}

// Appends the mesh models in depth-first order, a parent before its children, starting with the
// element itself. The type name must match exactly.
void collectModels(SceneElement *element, std::vector<SceneElement *> &models)
{
    if (element->getTypeName() == qel::scene::SceneVCGModel::TypeName)
        models.push_back(element);
    for (const SceneElement::Handle &child : element->getChilds())
        collectModels(child.get(), models);
}

/// A model entry read and checked, waiting to be applied.
struct ModelData
{
    SceneElement *model = nullptr;
    // Neither pointer is owned: the model belongs to the scene and the store to the caller's
    // results map.
    CollisionGroups *groups = nullptr;
    entries::ModelEntry entry;
};

/// Everything an archive holds for the collision data, read completely before any of it
/// is applied.
struct Staged
{
    // Stays false when the general entry is absent or has an unknown version; the caller's record
    // then keeps the values it came with.
    bool hasGeneral = false;
    entries::GeneralEntry general;
    std::vector<ModelData> models;
    entries::CommentEntry comments;
    entries::OverlayEntry overlays;
};

/// The entry's bytes; false with a message when it is there but cannot be read.
bool entryData(qel::io::VyrTarFile *archive, const QString &name, QByteArray *bytes, bool *exists)
{
    *exists = archive->fileExists(name);
    // A missing entry counts as success and leaves the bytes of the previous call in place, so
    // callers must test the exists flag before parsing.
    if (!*exists)
        return true;
    bool ok = false;
    *bytes = archive->getFileData(name, &ok);
    return ok;
}

[[noreturn]] void broken(const QString &entry, const QString &what)
{
    QEL_THROW(QStringLiteral("collision data not loaded: entry \"%1\" is damaged (%2)").arg(entry, what));
}

/// The number a read name stands for: the name when it is a number in decimal (within the
/// counter's range), else -1.
long nameNumber(const QString &name)
{
    bool ok = false;
    const long number = name.toLong(&ok);
    // Converting back and comparing rejects spellings that would not survive as a number: "7"
    // gives 7, but "007" and "+7" give -1. The strict upper bound leaves room for the number plus
    // one within qint32.
    return ok && number >= 0 && number < long(std::numeric_limits<qint32>::max()) && QString::number(number) == name
               ? number
               : -1;
}

/// Builds one model's groups from its checked entry and appends them as its time steps.
///
/// A group's id is the number its name is (so that the groups continuing it in later steps
/// bear the name it was read with), or, for other names, one past every such number; the
/// store's counter then continues above them all.
void applyModel(ModelData &data)
{
    // Expects an entry that passed readModelEntry against this very mesh, and a model whose mesh
    // was found non-null; neither is tested again here.
    const entries::ModelEntry &entry = data.entry;
    const QString name = data.model->getName();
    qel::scene::CMeshO *mesh = qel::collision::partMesh(data.model);
    if (entry.version == 0)
        QEL_LOG(log::Notice, "Collision", "Version 0 collision data (#%u timesteps, %s)", unsigned(entry.steps.size()),
                local(name).constData());
    else
        QEL_LOG(log::Notice, "Collision", "Version %u collision data (#%u timesteps, %s)", unsigned(entry.version),
                unsigned(entry.steps.size()), local(name).constData());

    // Finds the first free id above the numeric names. With the names "3", "7" and "old" it ends
    // at 8, so the groups get the ids 3, 7 and 8; without any numeric name it stays 0.
    long unnumbered = 0;
    for (const std::vector<entries::GroupRecord> &step : entry.steps)
        for (const entries::GroupRecord &record : step)
            unnumbered = std::max(unnumbered, nameNumber(record.name) + 1);
    // The index is the identity of a group across all steps of the entry, unlike its name, which
    // may repeat. The precursor lists are remembered by address, so the entry's records must stay
    // unmoved until the linking pass below is done.
    std::map<qint32, CollisionGroup *> byIndex;
    std::vector<std::pair<CollisionGroup *, const std::vector<qint32> *>> precursors;
    for (size_t t = 0; t < entry.steps.size(); ++t) {
        // A list is appended for a step without groups too, since the position in the store is the
        // time step.
        auto *list = new CollisionGroups::GroupList();
        for (const entries::GroupRecord &record : entry.steps[t]) {
            // A differing time is only reported: the position of the step in the entry decides
            // where the group goes.
            if (record.timeStep < 0 || size_t(record.timeStep) != t)
                QEL_LOG(log::Warning, "Collision",
                        "Read collisiongroup has signature for time %u but currently reading is done for time %u",
                        unsigned(record.timeStep), unsigned(t));
            CollisionGroup *group = nullptr;
            auto found = byIndex.find(record.index);
            if (found != byIndex.end()) {
                // The record adds to the group registered first, which keeps its own
                // name, colour and comment and its place in the earlier list.
                QEL_LOG(log::Warning, "Collision", "A collisiongroup with ID %d already exists", int(record.index));
                group = found->second;
            } else {
                const long number = nameNumber(record.name);
                // The spare number is used up only by names that are not numeric.
                group = new CollisionGroup(number >= 0 ? number : unnumbered++, false);
                group->setName(record.name);
                group->setColor(record.color);
                group->setCollisionComment(record.comment);
                group->setNormalInverted(record.normalInverted);
                group->setRightAligned(record.rightAligned);
                byIndex[record.index] = group;
                list->push_back(group);
            }
            // The indices need no range check here because readModelEntry was given this mesh's
            // face and vertex counts. Groups keep addresses within the mesh, not indices. A record
            // with a repeated index also adds its faces, distances and precursors to the first
            // group.
            for (qint32 face : record.faces)
                group->addFace(&mesh->face[size_t(face)]);
            for (const auto &distance : record.distances)
                group->setDistance(&mesh->vert[size_t(distance.first)], distance.second);
            precursors.emplace_back(group, &record.precursors);
        }
        data.groups->addCollisionGroupsAndIncTimeT(list);
    }
    // Linking waits until the groups of every step exist, so a reference resolves whatever the
    // order of the records. An unknown index loses just that one link.
    for (const auto &entry : precursors)
        for (qint32 index : *entry.second) {
            auto found = byIndex.find(index);
            if (found != byIndex.end())
                entry.first->addGroupReference(found->second);
            else
                QEL_LOG(log::Warning, "Collision", "Non existend precursor found");
        }
    // Runs after the steps are appended; colours from the overlay entry replace these initial ones
    // later in execute.
    data.groups->initOverlayColors();
    data.groups->continueNumbering();

    // Without a display element to switch, the visibility is left on the model as custom data.
    SceneElement::Handle collision = data.model->findFirstChildOfType(QStringLiteral("Collision"), false);
    if (collision)
        collision->setVisible(entry.visible);
    else
        data.model->setCustomData(QStringLiteral("scenecollision-visible"), QVariant(entry.visible));
    // Entries of versions 0 to 3 are sorted after loading; from version 4 on the stored order
    // stands.
    if (entry.version < 4)
        data.groups->sort();
}

} // namespace

// Only stores the pointers; execute checks them for null before use.
Load::Load(qel::io::VyrTarFile *archive, qel::scene::SceneElement *root, qel::collision::CollisionGroupsMap *results,
           qel::collision::GeneralCollisionData *data)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Load the collision data into the project"),
                                               QString::fromLatin1(CommandName))),
      mp_Archive(archive), mp_Root(root), mp_Results(results), mp_Data(data)
{
}

Load::~Load() = default;

qel::main::Command *Load::clone() const
{
    QEL_LOG(log::Error, "Collision", "cloning of this command is not allowed");
    return nullptr;
}

void Load::execute()
{
    // These four are required. The comment map, the gradient and the unclaimed list inside the
    // record are optional and are tested where they are used.
    if (!mp_Archive || !mp_Root || !mp_Results || !mp_Data)
        QEL_THROW(QStringLiteral("collision data not loaded: the load was started without its data"));

    std::vector<SceneElement *> models;
    collectModels(mp_Root, models);
    Staged staged;
    QByteArray bytes;
    bool exists = false;
    QString error;

    // Which model entry belongs to which model, from the general entry.
    updateText(tr("Loading general collision data"));
    // Keyed by element, so the model loop can look up its entry directly. If two pairs resolve to
    // the same element, the first one is kept.
    std::map<const SceneElement *, QString> entryNames;
    if (!entryData(mp_Archive, GeneralEntryName, &bytes, &exists))
        broken(GeneralEntryName, QStringLiteral("cannot be read"));
    if (exists) {
        bool unknownVersion = false;
        if (entries::readGeneralEntry(bytes, &staged.general, &error, &unknownVersion)) {
            staged.hasGeneral = true;
            for (const auto &pair : staged.general.entryNames) {
                SceneElement::Handle element = mp_Root->findChildWithName(pair.first, true);
                if (!element)
                    QEL_LOG(log::Warning, "Collision", "Couldn't find element with name '%s'",
                            local(pair.first).constData());
                else
                    entryNames.emplace(element.get(), pair.second);
            }
        } else if (unknownVersion) {
            // An unknown version does not stop the load: the display settings stay untouched, and
            // models can then be found only through entry names derived from their own names. Any
            // other parse error ends the run.
            QEL_LOG(log::Warning, "Collision", "Unknown version of general collision data");
        } else {
            broken(GeneralEntryName, error);
        }
    }
    updateProcessed(5);

    const qint64 count = qint64(models.size());
    qint64 read = 0;
    std::set<QString> claimed;
    for (SceneElement *model : models) {
        const QString name = model->getName();
        updateText(tr("Loading collision data for %1").arg(name));
        // Tried in order: the plain model name, the Base64 form of its UTF-8 bytes without
        // padding, then the name from the general entry. A model "ab" gives
        // "collision/ab.qelcollision" and "collision/YWI.qelcollision". Save names its entries by
        // a hash and a counter, so those are reached through the third candidate.
        QStringList candidates{QStringLiteral("collision/%1.qelcollision").arg(name),
                               QStringLiteral("collision/%1.qelcollision")
                                   .arg(QString::fromLatin1(name.toUtf8().toBase64()).remove(QLatin1Char('=')))};
        auto named = entryNames.find(model);
        if (named != entryNames.end())
            candidates << QStringLiteral("collision/") + named->second;
        QString entryName;
        for (const QString &candidate : candidates)
            if (mp_Archive->fileExists(candidate)) {
                // Every candidate present is claimed, though only the first is read; otherwise the
                // others would be listed below as belonging to no model.
                claimed.insert(candidate);
                if (entryName.isEmpty())
                    entryName = candidate;
            }
        if (entryName.isEmpty())
            continue;
        // The entry was claimed above, so a model without a store is skipped with a warning and
        // its entry does not turn up among the unclaimed ones.
        auto groups = mp_Results->find(model);
        if (groups == mp_Results->end() || !groups->second) {
            QEL_LOG(log::Warning, "Collision", "CollisionGroups for element %s, doesn't exists", local(name).constData());
            continue;
        }
        if (!entryData(mp_Archive, entryName, &bytes, &exists))
            broken(entryName, QStringLiteral("cannot be read"));
        const qel::scene::CMeshO *mesh = qel::collision::partMesh(model);
        ModelData data;
        data.model = model;
        data.groups = groups->second;
        // The null test comes first, so the mesh sizes are taken only from an existing mesh. They
        // are the bounds for the face and vertex indices in the entry.
        if (!mesh || !entries::readModelEntry(bytes, qint64(mesh->face.size()), qint64(mesh->vert.size()), &data.entry,
                                              &error))
            broken(entryName, mesh ? error : QStringLiteral("the model has no mesh"));
        staged.models.push_back(std::move(data));
        // Model entries share the range from 5 to 90. The count includes models without an entry,
        // so the bar may stop short: with four models, the second one read reports 5 + 1/4 * 85,
        // cut to 26.
        updateProcessed(int(5 + float(read) / float(count) * 100 * 0.85f));
        ++read;
    }

    // Entries of models the scene lacks (renamed outside, left out by the scene's load):
    // nothing here can read them, but they are not dropped unnoticed.
    if (mp_Data->unclaimed)
        for (const QString &name : mp_Archive->fileNames()) {
            if (!name.startsWith(QLatin1String("collision/")) || !name.endsWith(QLatin1String(".qelcollision"))
                || claimed.count(name))
                continue;
            // Falls back to the full entry name, folder included, when the general entry has no
            // pair for it. If several pairs name the same entry, the last one wins.
            QString model = name;
            for (const auto &pair : staged.general.entryNames)
                if (QStringLiteral("collision/") + pair.second == name)
                    model = pair.first;
            mp_Data->unclaimed->emplace_back(name, model);
        }

    updateText(tr("Loading collision comments"));
    updateProcessed(95);
    if (!entryData(mp_Archive, CommentEntryName, &bytes, &exists))
        broken(CommentEntryName, QStringLiteral("cannot be read"));
    if (exists && !entries::readCommentEntry(bytes, &staged.comments, &error))
        broken(CommentEntryName, error);

    updateText(tr("Loading overlay colors"));
    if (!entryData(mp_Archive, OverlayEntryName, &bytes, &exists))
        broken(OverlayEntryName, QStringLiteral("cannot be read"));
    if (exists && !entries::readOverlayEntry(bytes, &staged.overlays, &error))
        broken(OverlayEntryName, error);

    // Everything is read and checked: from here on nothing can fail.
    if (staged.hasGeneral) {
        // The record is written only now, so a damaged comment or overlay entry cannot leave it
        // with half of the new settings.
        mp_Data->alpha = staged.general.alpha;
        mp_Data->gradientSteps = staged.general.gradientSteps;
        mp_Data->showDistanceField = staged.general.showDistanceField;
        mp_Data->collisionDistance = staged.general.collisionDistance;
        if (mp_Data->gradient)
            *mp_Data->gradient = staged.general.gradient;
    }
    // Must come before the overlay colours: applyModel creates the time steps they refer to and
    // resets the colours itself.
    for (ModelData &data : staged.models)
        applyModel(data);
    if (mp_Data->comments)
        for (const auto &comment : staged.comments) {
            // The later comment wins, whether the earlier one was already in the caller's map or
            // came from the same entry: "a" and then "b" for time 2 leaves "b".
            auto inserted = mp_Data->comments->emplace(comment.first, comment.second);
            if (!inserted.second) {
                QEL_LOG(log::Warning, "Collision", "A comment for time %u already exists - replacing",
                        unsigned(comment.first));
                inserted.first->second = comment.second;
            }
        }
    for (const entries::OverlayBlock &block : staged.overlays) {
        // Overlay blocks are matched by element name alone, independently of the entry names used
        // for the groups. A block without an element or a store is skipped and the rest still
        // apply.
        SceneElement::Handle element = mp_Root->findChildWithName(block.element, true);
        if (!element) {
            QEL_LOG(log::Warning, "Collision", "Couldn't find element with name '%s'", local(block.element).constData());
            continue;
        }
        auto groups = mp_Results->find(element.get());
        if (groups == mp_Results->end() || !groups->second) {
            QEL_LOG(log::Warning, "Collision", "No collisiongroups for sceneelement '%s' found",
                    local(block.element).constData());
            continue;
        }
        // Starts from the initial colours again, then sets one per step from 0: a block with three
        // colours covers steps 0, 1 and 2.
        groups->second->initOverlayColors();
        for (size_t s = 0; s < block.colors.size(); ++s)
            groups->second->setOverlayColorTimeT(s, block.colors[s]);
    }
    updateProcessed(100);
}

} // namespace collision
} // namespace commands
} // namespace qel
