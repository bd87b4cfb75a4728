/*
 * Lets scripts read a data record held by another process, by sending questions on the output
 * channel and reading answers from standard input. Record and Records keep just a number and an
 * Objects pointer; each getter that needs data puts a question through ask and decodes the bytes,
 * with nothing cached. Numbers that stand for further records or lists go back through Objects,
 * which supplies the matching object. useChannel has to come before the first part is sent,
 * because it changes the descriptor that parts are written to.
 */
#include "quarrow/scriptrunner/RemoteDataRecord.h"

#include <QDataStream>
#include <QtEndian>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace qel {
namespace diagram {
namespace report {
namespace remote {

namespace {

// Guards the two variables below and whole exchanges: ask keeps it until its answer is read, so no
// other part or question can come in between.
std::mutex g_OutputMutex;
/// Where parts go: standard output as the process started, kept apart (useChannel).
int g_Channel = STDOUT_FILENO;
/// Set once the program's answers stopped coming: every later call answers nothing.
bool g_Broken = false;

// Bytes that are not exactly four long give otherwise, which is how the empty answer of a broken
// channel becomes each caller's default.
quint32 numberOf(const QByteArray &bytes, quint32 otherwise)
{
    return bytes.size() == 4 ? qFromBigEndian<quint32>(bytes.constData()) : otherwise;
}

QByteArray numberBytes(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

bool writeAll(const QByteArray &bytes)
{
    // Called with g_OutputMutex held.
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(g_Channel, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too, or the loop might never end.
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

bool useChannel()
{
    std::lock_guard<std::mutex> lock(g_OutputMutex);
    // The copy must be taken before dup2 replaces standard output. Its number is at least 3, clear
    // of the standard streams, and it closes on exec so that a started program does not inherit
    // it.
    const int channel = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (channel < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return false;
    g_Channel = channel;
    return true;
}

bool send(const QByteArray &part)
{
    std::lock_guard<std::mutex> lock(g_OutputMutex);
    return writeAll(part);
}

bool readExactly(qint64 count, QByteArray *bytes)
{
    bytes->clear();
    bytes->reserve(int(count));
    char buffer[65536];
    while (bytes->size() < count) {
        // Never asks for more than is still due, so the bytes of the next message stay unread. For
        // a count of 70000 the first read takes at most 65536.
        const ssize_t got = ::read(STDIN_FILENO, buffer, size_t(qMin<qint64>(sizeof(buffer), count - bytes->size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes->append(buffer, int(got));
    }
    return true;
}

QByteArray ask(scriptchannel::RecordCall call, quint32 object, const QByteArray &argument)
{
    std::lock_guard<std::mutex> lock(g_OutputMutex);
    if (g_Broken)
        return QByteArray();
    QByteArray size;
    QByteArray answer;
    // An answer is a four-byte length and then that many bytes. The length is checked against the
    // limit before readExactly reserves memory for it.
    if (!writeAll(scriptchannel::recordQuestionPart({call, object, argument})) || !readExactly(4, &size) ||
        numberOf(size, 0) > quint32(scriptchannel::MaxRecordResultBytes) || !readExactly(numberOf(size, 0), &answer)) {
        // After a partial exchange the position in the input is unknown, and a later answer could
        // be taken for the wrong question, so this is never reset.
        g_Broken = true;
        return QByteArray();
    }
    return answer;
}

// The map holds the object and no entry is removed here, so a repeated number returns the same
// pointer.
DataRecord *Objects::record(quint32 id)
{
    if (id == scriptchannel::NoObject)
        return nullptr;
    auto found = m_Records.find(id);
    if (found == m_Records.end())
        found = m_Records.insert(id, qel::util::VyrPointer<DataRecord>(new Record(this, id)));
    return found.value().get();
}

DataRecords *Objects::list(quint32 id)
{
    if (id == scriptchannel::NoObject)
        return nullptr;
    auto found = m_Lists.find(id);
    if (found == m_Lists.end())
        found = m_Lists.insert(id, qel::util::VyrPointer<DataRecords>(new Records(this, id)));
    return found.value().get();
}

unsigned Record::getCount() const
{
    return numberOf(ask(scriptchannel::RecordCall::Count, m_Id), 0);
}

QVariant Record::getValue(unsigned index) const
{
    QByteArray bytes = ask(scriptchannel::RecordCall::Value, m_Id, numberBytes(index));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    QVariant value;
    stream >> value;
    // An empty or cut-off answer fails the stream's status and gives an invalid QVariant.
    return stream.status() == QDataStream::Ok ? value : QVariant();
}

unsigned Record::getFieldIndex(const QString &field) const
{
    const QByteArray name = field.toUtf8();
    // No field of the program's has a longer name.
    if (name.size() > scriptchannel::MaxRecordArgumentBytes)
        return NoField;
    return numberOf(ask(scriptchannel::RecordCall::FieldIndex, m_Id, name), NoField);
}

bool Record::hasDetailRecords() const
{
    return ask(scriptchannel::RecordCall::HasDetails, m_Id) == QByteArray(1, 1);
}

DataRecords *Record::getDetailRecords() const
{
    return mp_Objects->list(numberOf(ask(scriptchannel::RecordCall::Details, m_Id), scriptchannel::NoObject));
}

bool Records::hasNext() const
{
    // Anything but a single byte of 1 means no, so a script's loop over the list ends once the
    // channel is broken.
    return ask(scriptchannel::RecordCall::HasNext, m_Id) == QByteArray(1, 1);
}

DataRecord *Records::getNext()
{
    return mp_Objects->record(numberOf(ask(scriptchannel::RecordCall::Next, m_Id), scriptchannel::NoObject));
}

DataRecord *Records::getCurrent()
{
    return mp_Objects->record(numberOf(ask(scriptchannel::RecordCall::Current, m_Id), scriptchannel::NoObject));
}

} // namespace remote
} // namespace report
} // namespace diagram
} // namespace qel
