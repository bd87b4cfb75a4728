#include "dunmire/jobs/ReturnedJobReading.h"

#include "kestovar/io/PreReadLists.h"
#include "kestovar/io/ReadDoubts.h"

#include <QXmlStreamReader>

namespace qel {
namespace indentation {

std::unique_ptr<GridJob> readReturnedJobPlainly(const QByteArray &document, const qel::scene::SceneElement *root,
                                                QStringList *problems)
{
    std::unique_ptr<GridJob> job;
    QStringList doubts;
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("job")) {
            QString error;
            QStringList warnings;
            // A job is taken whole or not at all: what a project load would read past
            // (an index outside the mesh, a list counted on another mesh, a count that
            // does not match) refuses it.
            const qel::collision::xml::ReadDoubts collision;
            GridJob *read = GridJob::load(&reader, root, &error, &warnings);
            warnings += collision.doubts();
            if (read && warnings.isEmpty()) {
                job.reset(read);
                continue;
            }
            delete read;
            job.reset();
            if (problems)
                *problems << (read ? QStringLiteral("The returned job is refused: %1").arg(warnings.join(QStringLiteral("; ")))
                                   : error);
        }
    }
    if (reader.hasError() && problems)
        *problems << reader.errorString();
    return job;
}

std::unique_ptr<GridJob> readReturnedJob(const QByteArray &document, const qel::scene::SceneElement *root,
                                         QStringList *problems)
{
    qel::collision::xml::PreReadLists lists;
    const QByteArray taken = lists.take(document);
    if (!taken.isEmpty()) {
        QStringList found;
        std::unique_ptr<GridJob> job;
        {
            const qel::collision::xml::PreReadLists::Use use(lists);
            job = readReturnedJobPlainly(taken, root, &found);
        }
        // A refusal names places in the document read: the one sent is read again for it.
        if (job && found.isEmpty())
            return job;
    }
    return readReturnedJobPlainly(document, root, problems);
}

} // namespace indentation
} // namespace qel
