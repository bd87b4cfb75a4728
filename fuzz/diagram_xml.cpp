// Report-template bytes (the diagram sections of "settings/reporttemplate" and of report
// documents) read against a fixture scene of two models with collision results: every
// diagram read is laid out, painted into a small image, written, read again and written
// again; the two texts must be equal. Reading may refuse the text with a warning; nothing
// may crash, hang, or allocate what a size or range in the text asks for.
#include "fuzz/FuzzSupport.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/Diagram.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;

/// Two models, "upper" and "lower", each with two steps of groups of unit triangles.
void buildScene()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    qel::collision::Handler::getInstance();
    std::vector<qel::util::VyrPointer<qel::scene::SceneElement>> models;
    for (const char *name : {"upper", "lower"}) {
        auto *mesh = new qel::scene::MeshModel();
        qel::scene::CMeshO &m = mesh->m_LoadedMesh;
        m.addVertices(12);
        for (int i = 0; i < 4; ++i) {
            m.vert[size_t(3 * i)].P() = qel::scene::Point3d(10.0 * i, 0, 0);
            m.vert[size_t(3 * i + 1)].P() = qel::scene::Point3d(10.0 * i + 1, 0, 0);
            m.vert[size_t(3 * i + 2)].P() = qel::scene::Point3d(10.0 * i, 1, 0.5 * i);
            m.addFace(size_t(3 * i), size_t(3 * i + 1), size_t(3 * i + 2));
        }
        qel::util::VyrPointer<qel::scene::SceneElement> element(new qel::scene::SceneVCGModel(mesh, QLatin1String(name)));
        qel::scene::GlobalScene::get()->addElement(element);
        models.push_back(element);
    }
    // Filled once every model has joined (a model joining empties the others' results).
    for (const auto &element : models) {
        CollisionGroups *groups = qel::collision::Handler::getInstance()->getCollisionGroup(element.get());
        qel::scene::CMeshO &m = static_cast<qel::scene::SceneVCGModel *>(element.get())->getMeshModel()->m_LoadedMesh;
        long id = 1;
        CollisionGroup *previous = nullptr;
        for (int step = 0; step < 2; ++step) {
            auto *list = new CollisionGroups::GroupList();
            for (int g = 0; g < 2; ++g) {
                auto *group = new CollisionGroup(id++, true);
                group->setName(QStringLiteral("g%1").arg(g));
                group->setColor(g ? Qt::red : Qt::blue);
                group->addFace(&m.face[size_t(2 * step + g)]);
                if (previous)
                    group->addGroupReference(previous);
                list->push_back(group);
            }
            previous = list->front();
            groups->addCollisionGroupsAndIncTimeT(list);
        }
    }
}

QString written(qel::diagram::diagrams::Diagram *diagram)
{
    QString text;
    QXmlStreamWriter writer(&text);
    qel::diagram::DiagramHandler::save(diagram, &writer);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialiseGui();
    buildScene();
    using qel::diagram::DiagramHandler;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QList<qel::diagram::diagrams::Diagram *> diagrams = DiagramHandler::getInstance()->generateFromTemplate(text);
    for (qel::diagram::diagrams::Diagram *diagram : diagrams) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.scale(0.05, 0.05);
            painter.translate(0, diagram->getSize().height());
            diagram->paint(&painter);
        }
        const QString first = written(diagram);
        QXmlStreamReader reader(first);
        std::unique_ptr<qel::diagram::diagrams::Diagram> back(DiagramHandler::getInstance()->load(&reader));
        if (!back)
            fuzz::broken(QStringLiteral("a diagram we wrote does not read back:\n") + first);
        const QString second = written(back.get());
        if (second != first)
            fuzz::broken(QStringLiteral("the second save differs:\n%1\n---\n%2").arg(first, second));
    }
    qDeleteAll(diagrams);
    return 0;
}
