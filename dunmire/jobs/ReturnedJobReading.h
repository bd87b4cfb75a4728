#pragma once

#include "dunmire/DunmireExport.h"

#include "dunmire/jobs/GridJob.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

namespace qel {
namespace scene {
class SceneElement;
}
namespace indentation {

/// The last "job" of a document a peer returned for a position, its element names
/// resolved below root; null when none reads. problems (when given) gets, in the order
/// met, why each job that did not read was refused and the XML reader's error, which a
/// job that read may come with too. A document in the form this program writes has its
/// collision groups' item lists read ahead (qel::collision::xml::PreReadLists), which is
/// most of the reading; the job and the problems are readReturnedJobPlainly's in every
/// case (a document the faster way does not read cleanly is read plainly again). Never
/// logs itself; the collision groups' readers log what they log either way.
DUNMIRE_EXPORT std::unique_ptr<GridJob> readReturnedJob(const QByteArray &document,
                                                        const qel::scene::SceneElement *root,
                                                        QStringList *problems = nullptr);

/// The same with the XML reader alone.
DUNMIRE_EXPORT std::unique_ptr<GridJob> readReturnedJobPlainly(const QByteArray &document,
                                                               const qel::scene::SceneElement *root,
                                                               QStringList *problems = nullptr);

} // namespace indentation
} // namespace qel
