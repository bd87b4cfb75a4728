#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace main {
template <class T>
class Parameter;
template <class E>
class VectorCastClass;
} // namespace main
namespace scene {
class SceneElement;
}
namespace commands {
namespace scene {

/// "transform": sets the whole transform matrix of the named element (16 values in
/// storage order). It records no undo step. Instances from getTransformCommand carry the
/// matrix of a move the scene panel already made into the command stream (macros) and
/// leave the element alone when they run.
class OSTREL_EXPORT Transform : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(Transform)

public:
    static const char *const CommandName;
    static bool m_Registered;

    Transform();
    ~Transform() override;
    void execute() override;

    /// The script line that gives the element its current matrix: "transform(name,[m0,...,m15])",
    /// the name quoted as a script argument where it needs it.
    static QString getCommandString(const qel::scene::SceneElement *element);
    /// A new command (the caller owns it) holding the element's name and current matrix
    /// that does not apply the matrix when it runs.
    static qel::main::Command *getTransformCommand(const qel::scene::SceneElement *element);

protected:
    static qel::main::Command *create();

private:
    /// The matrix in a list: 16 entries in storage order, 16 significant digits each.
    static QString matrixText(const qel::scene::SceneElement *element);

    qel::main::VectorCastClass<double> *mp_MatrixCastClass = nullptr;
    bool m_Apply = true;
};

} // namespace scene
} // namespace commands
} // namespace qel
