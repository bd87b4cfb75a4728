// "collision/comments.bin" from arbitrary bytes: the comment count is checked against the
// bytes that are there, an accepted entry writes back to the same bytes' meaning, and a
// refused one leaves the caller's list as it was.
#include "fuzz/FuzzSupport.h"
#include "kestovar/io/CollisionEntries.h"

using namespace qel::collision::entries;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    CommentEntry entry{{7, QStringLiteral("untouched")}};
    if (!readCommentEntry(bytes, &entry, nullptr)) {
        if (entry.size() != 1 || entry[0].first != 7)
            fuzz::broken(QStringLiteral("a refused entry changed the list"));
        return 0;
    }
    CommentEntry again;
    if (!readCommentEntry(writeCommentEntry(entry), &again, nullptr) || again != entry)
        fuzz::broken(QStringLiteral("an accepted entry does not read back"));
    return 0;
}
