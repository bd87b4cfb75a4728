#include "kestovar/io/ReadDoubts.h"

namespace qel {
namespace collision {
namespace xml {

namespace {
thread_local ReadDoubts *t_Innermost = nullptr;
/// A document may be full of the same fault: the first of them say enough.
constexpr int MaxKept = 16;
} // namespace

ReadDoubts::ReadDoubts() : mp_Outer(t_Innermost)
{
    t_Innermost = this;
}

ReadDoubts::~ReadDoubts()
{
    t_Innermost = mp_Outer;
}

void ReadDoubts::note(const QString &what)
{
    if (t_Innermost && t_Innermost->m_Doubts.size() < MaxKept)
        t_Innermost->m_Doubts.append(what);
}

} // namespace xml
} // namespace collision
} // namespace qel
