// Diagrams over the results of real detection passes: two generated jaw pieces moved into
// contact under the collision controller, then the report template's bar diagram over both.
#include "kestovar/controller/ControllerTestSupport.h"

#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/models/QelDiagramModel.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <memory>

using namespace controllertest;
using namespace qel::diagram;

class TestDiagramDetection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { startController(); }
    void cleanupTestCase() { Handler::destroyInstance(); }

    void barDiagramOverDetectedContacts()
    {
        JawScene jaws;
        for (int step = 0; step < 4; ++step)
            jaws.lowerBy(0.1);
        const QList<diagrams::Diagram *> read =
            DiagramHandler::getInstance()->generateFromTemplate(DiagramHandler::defaultTemplate());
        QCOMPARE(read.size(), 1);
        std::unique_ptr<diagrams::Diagram> diagram(read.front());
        auto model = diagram->getModel();
        QCOMPARE(model->getDiagramModels().size(), size_t(2));
        QCOMPARE(model->getStepCount(), 4);

        // Every value is a group's area, each step's values are its groups, model by model.
        double contact = 0;
        for (int s = 0; s < 4; ++s) {
            int index = 0;
            for (const auto &sub : model->getDiagramModels()) {
                auto *groups = dynamic_cast<model::QelDiagramModel *>(sub.get())->getCollisionGroups();
                for (CollisionGroup *group : *groups->getCollisionGroupTimeT(size_t(s))) {
                    QVERIFY(std::abs(model->getBaseValue(s, index++) - group->getArea()) <= 1e-6 * (1 + group->getArea()));
                    contact += group->getArea();
                }
            }
            QCOMPARE(model->getValueCountForStep(s), index);
        }
        QVERIFY(contact > 0);
        // Scaled so that the largest bar is 400 high.
        QVERIFY(std::abs(diagram->getPlotHeight() - 400.0) < 1e-3);

        QImage image(diagram->getSize(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(0, image.height());
        diagram->paint(&painter);
        painter.end();
        int opaque = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                opaque += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        QVERIFY(opaque > 100);
    }
};

QTEST_MAIN(TestDiagramDetection)
#include "tst_diagramdetection.moc"
