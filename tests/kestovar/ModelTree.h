#pragma once

// A scene root holding two mesh models, "lower" (two unit squares of four faces) and
// "upper" (one square), for the readers that resolve models by name below a root.

#include "kestovar/CollisionTestSupport.h"
#include "ostrel/SceneTestSupport.h"

namespace collisiontest {

struct ModelTree
{
    ModelTree()
    {
        root->addChild(lower);
        root->addChild(upper);
    }
    ~ModelTree() { root->clearChilds(); }
    ModelTree(const ModelTree &) = delete;
    ModelTree &operator=(const ModelTree &) = delete;

    ElementHandle root{new scenetest::TestElement(QStringLiteral("root"))};
    ElementHandle lower = model(QStringLiteral("lower"), meshtest::build({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0},
                                                                         {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}));
    ElementHandle upper = model(QStringLiteral("upper"), meshtest::quad());
};

} // namespace collisiontest
