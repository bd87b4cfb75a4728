#include "dunmire/jobs/ReturnedJobReading.h"

#include "kestovar/io/PreReadLists.h"

#include <QXmlStreamReader>

namespace qel {
namespace indentation {

std::unique_ptr<GridJob> readReturnedJobPlainly(const QByteArray &document, const qel::scene::SceneElement *root,
                                                QStringList *problems)
{
    std::unique_ptr<GridJob> job;
    QXmlStreamReader reader(document);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("job")) {
            QString error;
            if (GridJob *read = GridJob::load(&reader, root, &error))
                job.reset(read);
            else if (problems)
                *problems << error;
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
