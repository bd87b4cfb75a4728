/*
 * Runs a write callback and, if it throws, records a readable reason on the archive before passing
 * the same exception on with its type intact. A null archive skips only the record.
 */
#include "kernel/util/io/EntryWriting.h"

#include "kernel/util/Exception.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QObject>

#include <exception>
#include <new>

namespace qel {
namespace io {

void writeEntries(VyrTarFile *archive, const QString &part, const std::function<void()> &write)
{
    const auto abandon = [&](const QString &reason) {
        if (archive)
            archive->abandon(QObject::tr("%1 could not be saved: %2").arg(part, reason));
    };
    try {
        write();
    } catch (const qel::Exception &e) {
        abandon(e.getMessage());
        throw;
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base class, which would otherwise report the bare
        // what() text.
        abandon(QObject::tr("not enough memory"));
        throw;
    } catch (const std::exception &e) {
        abandon(QString::fromLocal8Bit(e.what()));
        throw;
    } catch (...) {
        abandon(QObject::tr("an unexpected failure"));
        throw;
    }
}

} // namespace io
} // namespace qel
