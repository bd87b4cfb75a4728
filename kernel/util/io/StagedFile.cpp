/*
 * Wraps a QSaveFile as a write-only device that remembers its first failure. Writes pass whole to
 * the temporary file, and commit() replaces the target only while no failure is recorded. Every
 * other ending, including close() and destruction, goes through cancelWriting().
 */
#include "kernel/util/io/StagedFile.h"

#include "kernel/util/io/WholeWrite.h"

#include <QSaveFile>

namespace qel {
namespace io {

StagedFile::StagedFile(const QString &target, QObject *parent)
    : QIODevice(parent), m_Target(target), mp_File(new QSaveFile(target))
{
}

StagedFile::~StagedFile()
{
    cancelWriting();
}

bool StagedFile::open(OpenMode mode)
{
    m_Failure.clear();
    if (!mp_File->open(QIODevice::WriteOnly | (mode & QIODevice::Text))) {
        setErrorString(mp_File->errorString());
        return false;
    }
    // Unbuffered, so each write reaches writeData() at once and its failure is returned to that
    // very caller.
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered | (mode & QIODevice::Text));
}

qint64 StagedFile::writeData(const char *data, qint64 size)
{
    // After one failed write the content has a gap, so nothing more is accepted.
    if (!m_Failure.isEmpty())
        return -1;
    if (!writeAll(*mp_File, data, size)) {
        fail(writeFailure(*mp_File));
        return -1;
    }
    return size;
}

bool StagedFile::seek(qint64 pos)
{
    // The save file and the base class each keep a position, and both must move together.
    return mp_File->isOpen() && mp_File->seek(pos) && QIODevice::seek(pos);
}

qint64 StagedFile::size() const
{
    return mp_File->isOpen() ? mp_File->size() : 0;
}

void StagedFile::fail(const QString &reason)
{
    // An empty m_Failure means success, so a missing reason is replaced by a general text.
    if (m_Failure.isEmpty())
        m_Failure = reason.isEmpty() ? tr("not all of the data could be written") : reason;
    setErrorString(m_Failure);
}

bool StagedFile::commit()
{
    if (!isOpen() || !mp_File->isOpen()) {
        if (m_Failure.isEmpty())
            fail(tr("the file is not open for writing"));
        return false;
    }
    // The flush is checked on its own: a failed last flush inside the save file's commit
    // would not keep it from replacing the target.
    if (m_Failure.isEmpty() && !mp_File->flush())
        fail(writeFailure(*mp_File));
    if (!m_Failure.isEmpty()) {
        cancelWriting();
        return false;
    }
    const bool committed = mp_File->commit();
    if (!committed)
        fail(writeFailure(*mp_File));
    QIODevice::close();
    return committed;
}

void StagedFile::cancelWriting()
{
    if (mp_File->isOpen()) {
        mp_File->cancelWriting();
        mp_File->commit(); // with writing cancelled this only removes the temporary file
    }
    // Calls the base version, because the overridden close() leads back here.
    if (isOpen())
        QIODevice::close();
}

void StagedFile::close()
{
    cancelWriting();
}

} // namespace io
} // namespace qel
