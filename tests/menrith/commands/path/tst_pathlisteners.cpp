// The listeners of "addscenetriangle" while path elements are deleted and other threads
// change the scene's element list: a path element's destructor tells its deletion, and
// nothing run from there may read the scene (the list another thread is changing, or the
// other elements); the action state follows afterwards on the application thread.
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "menrith/commands/path/AddSceneTriangle.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace qel::scene::trajectory;
using qel::commands::trajectory::AddSceneTriangle;
using qel::scene::SceneElement;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

/// A triangle path with one triangle, in the scene, held only by the scene and the handle
/// returned.
SceneElement::Handle pathWithTriangle()
{
    SceneElement::Handle path(new SceneTrianglePath(SceneTrianglePath::TypeName));
    auto *triangle = new SceneTriangle(SceneTriangle::TypeName);
    const SceneElement::Handle held(triangle);
    triangle->setPoints(SceneElement::Vector4(0, 0, 0, 1), SceneElement::Vector4(1, 0, 0, 1),
                        SceneElement::Vector4(0, 1, 0, 1));
    path->addChild(held, true);
    scene()->addElement(path);
    return path;
}

bool actionEnabled(AddSceneTriangle &command)
{
    return command.getCommandGUIDescriptors().front()->isQActionEnabled();
}

} // namespace

class TestPathListeners : public QObject
{
    Q_OBJECT

private slots:
    // The global scene is made here, before any thread of the tests asks for it.
    void initTestCase() { QVERIFY(scene()); }
    void cleanup() { scene()->cleanScene(); }

    void deletedPathsWhileOtherThreadsChangeTheList()
    {
        // Two threads add and remove elements all the time; meanwhile this thread and a
        // third one make path elements and drop them, so that their destructors tell
        // "addscenetriangle" about the deletion while the list changes.
        AddSceneTriangle command;
        std::atomic<bool> stop{false};
        auto churn = [&stop](int id) {
            int n = 0;
            while (!stop.load()) {
                SceneElement::Handle group(new SceneTrajectoryGroup());
                group->setName(QStringLiteral("churn %1 %2").arg(id).arg(n++));
                scene()->addElement(group);
                scene()->removeElement(group);
            }
        };
        std::thread first(churn, 1);
        std::thread second(churn, 2);
        std::thread deleter([] {
            for (int i = 0; i < 300; ++i) {
                SceneElement::Handle path = pathWithTriangle();
                scene()->removeElement(path);
            }
        });
        for (int i = 0; i < 300; ++i) {
            SceneElement::Handle path = pathWithTriangle();
            scene()->removeElement(path);
            path.release(); // the last handle: the destructor runs here, beside the churn
            if (i % 20 == 0)
                QCoreApplication::processEvents();
        }
        deleter.join();
        stop = true;
        first.join();
        second.join();

        // No path is left: once the posted updates ran, nothing can be cloned.
        QTRY_VERIFY(!actionEnabled(command));
        QCOMPARE(scene()->getSceneElementsOfType(SceneTrianglePath::TypeName).size(), size_t(0));
    }

    void theStateFollowsAfterTheDeletion()
    {
        AddSceneTriangle command;
        SceneElement::Handle path = pathWithTriangle();
        command.updateActionState();
        QVERIFY(actionEnabled(command)); // a triangle to clone
        scene()->removeElement(path);
        path.release();
        // The destructor only asked for an update; it runs on the application thread once
        // the element is gone.
        QVERIFY(actionEnabled(command));
        QTRY_VERIFY(!actionEnabled(command));
    }
};

QTEST_MAIN(TestPathListeners)
#include "tst_pathlisteners.moc"
