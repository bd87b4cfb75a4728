/*
 * Transfers a value between two parameters, directly when their types match and through text
 * otherwise. The pointer form only adds a null check.
 */
#include "kernel/main/parameters/TypeSolver.h"

#include "kernel/main/parameters/AbstractParameter.h"

namespace qel {
namespace main {

bool TypeSolver::solve(AbstractParameter &target, const AbstractParameter &source)
{
    if (&target == &source)
        return source.hasValue();
    if (!source.hasValue())
        return false;
    if (target.getTypeInfo() == source.getTypeInfo())
        return target.copyValueFrom(source) && target.hasValue();

    const QString text = source.castBack();
    // Asks before converting, so refused text never reaches castString and the target keeps its
    // old value.
    if (!target.isCastable(text))
        return false;
    return target.castString(text) && target.hasValue();
}

bool TypeSolver::solve(AbstractParameter *target, const AbstractParameter *source)
{
    return target && source && solve(*target, *source);
}

} // namespace main
} // namespace qel
