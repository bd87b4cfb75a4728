#pragma once

// Running scene commands as script lines against the global scene, and reading what they
// told the user.

#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "ostrel/scene/GlobalScene.h"

#include <QStringList>
#include <memory>

namespace commandtest {

using scenetest::Handle;

inline qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

/// The command a script line makes (parameters set), null when the line is refused.
inline std::unique_ptr<qel::main::Command> command(const QString &line)
{
    return std::unique_ptr<qel::main::Command>(qel::main::SimpleCommandInterpreter::interpret(line));
}

/// Runs the line as the script runner would, in this thread; false when it is refused.
inline bool run(const QString &line)
{
    std::unique_ptr<qel::main::Command> made = command(line);
    if (!made)
        return false;
    made->execute();
    return true;
}

/// A focusable test element of that type added to the global scene.
inline Handle addElement(const QString &name, const QString &type = QStringLiteral("TestElement"))
{
    auto *raw = new scenetest::TestElement(name, type);
    raw->setFocusable(true);
    Handle h(raw);
    scene()->addElement(h);
    return h;
}

/// The application's undo history, which the scene's transforms write to.
inline qel::main::UndoRedoManager *undo()
{
    return qel::main::UndoRedoManager::getInstance();
}

/// A fresh global scene and an empty undo history for the next test.
inline void resetScene()
{
    undo()->clear();
    qel::scene::GlobalScene::release();
}

/// Console lines written since the marker was made.
class ConsoleLines
{
public:
    ConsoleLines() : m_Start(all().size()) {}
    QStringList lines() const { return all().mid(m_Start); }

private:
    static QStringList all() { return qel::main::Overseer::getInstance()->getOutputConsole()->getLines(); }
    int m_Start;
};

} // namespace commandtest
