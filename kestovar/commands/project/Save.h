#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace qel {
namespace io {
class VyrTarFile;
}
namespace commands {
namespace collision {

/// "collisionsave": writes the collision data of a project or a savepoint into an archive
/// open for writing: one model entry per mesh model ("collision/<entry>.qelcollision"),
/// "collision/comments.bin", "collision/overlaycolors.bin" and
/// "collision/generalcollisiondata.bin" (display settings read from the controller, and
/// which model entry belongs to which model).
///
/// Built by the collision controller only (never registered): the archive, the results
/// map and the comment map are the caller's and must outlive the run; the command reads
/// them without locking, so the caller keeps detection from changing them meanwhile.
/// An entry that cannot be written is logged and skipped, the others are still written,
/// and the run then ends failed (execute throws), so the caller learns of it from the
/// command's future.
class KESTOVAR_EXPORT Save : public qel::main::Command
{
public:
    static const char *const CommandName; ///< "collisionsave"

    Save(qel::io::VyrTarFile *archive, qel::collision::CollisionGroupsMap *results,
         qel::collision::CommentMap *comments);
    ~Save() override;

    /// Refused (logged, null): the command carries pointers to the caller's data.
    qel::main::Command *clone() const override;
    void execute() override;

    /// Model entries the project keeps without this save writing them (their model is not in
    /// the scene), each as its model's name and the entry's name without "collision/": the
    /// general entry lists them too, so that a later load still names their model.
    void setKeptEntries(std::vector<std::pair<QString, QString>> kept) { m_KeptEntries = std::move(kept); }

    /// Model -> the name of its model entry (without "collision/"), filled by execute.
    const std::map<const qel::scene::SceneElement *, QString> &getEntryNames() const { return m_EntryNames; }

private:
    /// The entries, run by execute() so that a failure leaves the archive incomplete.
    void saveEntries();
    bool saveModel(const qel::scene::SceneElement *element, qel::collision::CollisionGroups *groups);
    bool saveComments(const qel::collision::CommentMap &copy);
    bool saveOverlayColors(const qel::collision::CollisionGroupsMap &results);
    bool saveGeneralCollision();
    /// Writes bytes through a temporary file into the archive as "collision/<name>".
    bool addEntry(const QByteArray &bytes, const QString &name);

    qel::io::VyrTarFile *mp_Archive;
    qel::collision::CollisionGroupsMap *mp_Results;
    qel::collision::CommentMap *mp_Comments;
    std::map<const qel::scene::SceneElement *, QString> m_EntryNames;
    std::vector<std::pair<QString, QString>> m_KeptEntries;
    int m_EntryCounter = 0;
};

} // namespace collision
} // namespace commands
} // namespace qel
