#pragma once

// Scene models under the collision controller whose collision results the test writes
// step by step: every group is made of its own unit right triangles (area 0.5 and
// perimeter 2 + sqrt 2 each) turned to the group's normal; and a paint device that
// records what a diagram draws, in device coordinates.

#include "kestovar/CollisionTestSupport.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Logger.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "quarrow/models/DiagramModel.h"

#include <QColor>
#include <QPaintEngine>
#include <QPaintDevice>
#include <QPainterPath>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QVector3D>
#include <QWriteLocker>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace diagramtest {

using namespace collisiontest;

struct GroupSpec
{
    QString name;
    QColor color;
    int faces = 1;
    QVector3D normal = QVector3D(0, 0, 1);
    /// Names of the previous step's groups this one grew from.
    QStringList precursors = {};
};

using StepSpec = std::vector<GroupSpec>;

/// A test's own settings file (in a temporary folder) and the collision controller, from
/// initTestCase to cleanupTestCase: call begin and end there.
class ControllerSetUp
{
public:
    void begin()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
        qel::collision::Handler::getInstance();
    }
    void end() { qel::collision::Handler::destroyInstance(); }
    QString filePath(const QString &name) const { return m_Dir.filePath(name); }

private:
    QTemporaryDir m_Dir;
};

/// Records the log while it exists.
class LogCapture
{
public:
    LogCapture()
    {
        auto sink = std::make_unique<qel::log::CapturingLogSink>();
        mp_Sink = sink.get();
        m_Id = qel::log::Logger::getInstance()->addSink(std::move(sink), qel::log::Information);
    }
    ~LogCapture() { qel::log::Logger::getInstance()->removeSink(m_Id); }
    bool contains(const QString &text, int level = -1) const { return mp_Sink->contains(text, level); }

private:
    qel::log::CapturingLogSink *mp_Sink;
    int m_Id;
};

/// One scene model in the global scene with the given steps of collision groups.
class ModelFixture
{
public:
    ModelFixture(const QString &name, const std::vector<StepSpec> &steps)
    {
        QVector<double> xyz;
        QVector<int> corners;
        int faces = 0;
        for (const StepSpec &step : steps)
            for (const GroupSpec &group : step)
                for (int k = 0; k < group.faces; ++k) {
                    // u and v perpendicular to the normal with u x v along it.
                    const QVector3D n = group.normal.normalized();
                    QVector3D helper = std::abs(n.z()) < 0.9f ? QVector3D(0, 0, 1) : QVector3D(1, 0, 0);
                    const QVector3D u = QVector3D::crossProduct(helper, n).normalized();
                    const QVector3D v = QVector3D::crossProduct(n, u).normalized();
                    const QVector3D c(10.0f * faces, 0, 0);
                    for (const QVector3D &p : {c, c + u, c + v})
                        xyz << p.x() << p.y() << p.z();
                    corners << 3 * faces << 3 * faces + 1 << 3 * faces + 2;
                    ++faces;
                }
        element = model(name, meshtest::build(xyz, corners));
        qel::scene::mesh::updateFaceNormalsNormalized(meshOf(element));
        qel::scene::GlobalScene::get()->addElement(element);
        m_Steps = steps;
        refill();
    }

    /// Writes the steps again: a model joining the controller later empties the results
    /// of those already there, so fixtures made before it call this.
    void refill()
    {
        CMeshO &mesh = meshOf(element);
        groups = qel::collision::Handler::getInstance()->getCollisionGroup(element.get());
        groups->reset();
        int next = 0;
        long id = 1;
        std::vector<CollisionGroup *> previous;
        for (const StepSpec &step : m_Steps) {
            auto *list = new CollisionGroups::GroupList();
            std::vector<CollisionGroup *> current;
            for (const GroupSpec &spec : step) {
                auto *group = new CollisionGroup(id++, true);
                group->setName(spec.name);
                group->setColor(spec.color);
                for (int k = 0; k < spec.faces; ++k)
                    group->addFace(&mesh.face[size_t(next++)]);
                for (CollisionGroup *p : previous)
                    if (spec.precursors.contains(p->getName()))
                        group->addGroupReference(p);
                list->push_back(group);
                current.push_back(group);
            }
            groups->addCollisionGroupsAndIncTimeT(list);
            previous = current;
        }
    }
    ~ModelFixture() { qel::scene::GlobalScene::get()->removeElement(element); }
    ModelFixture(const ModelFixture &) = delete;
    ModelFixture &operator=(const ModelFixture &) = delete;

    CollisionGroup *group(size_t step, size_t index) const
    {
        auto it = groups->getCollisionGroupTimeT(step)->begin();
        std::advance(it, index);
        return *it;
    }

    ElementHandle element;
    CollisionGroups *groups = nullptr;

private:
    std::vector<StepSpec> m_Steps;
};

/// A model over a table of values, one row per step; counts reads of raw values.
/// A run's hold of a model's results: the store's lock write-locked on a thread of its own
/// from construction until release() (or destruction), as a run holds it while it writes
/// a step.
class RunHoldingResults
{
public:
    explicit RunHoldingResults(qel::collision::CollisionGroups *store)
        : m_Thread([this, store] {
              QWriteLocker writing(store->getLock());
              m_Holding.release();
              m_Done.acquire();
          })
    {
        m_Holding.acquire();
    }
    ~RunHoldingResults() { release(); }
    RunHoldingResults(const RunHoldingResults &) = delete;
    RunHoldingResults &operator=(const RunHoldingResults &) = delete;
    void release()
    {
        if (!m_Thread.joinable())
            return;
        m_Done.release();
        m_Thread.join();
    }

private:
    QSemaphore m_Holding, m_Done;
    std::thread m_Thread;
};

class TableModel : public qel::diagram::model::DiagramModel
{
public:
    TableModel(std::initializer_list<std::vector<double>> rows) : m_Rows(rows) {}
    explicit TableModel(std::vector<std::vector<double>> rows, int) : m_Rows(std::move(rows)) {}
    int getStepCount() override { return int(m_Rows.size()); }
    int getInternalValueCountForStep(int step) override
    {
        return step >= 0 && size_t(step) < m_Rows.size() ? int(m_Rows[size_t(step)].size()) : 0;
    }
    double getInternalValue(int step, int index) override
    {
        ++reads;
        return m_Rows[size_t(step)][size_t(index)];
    }
    bool saveModel(QXmlStreamWriter *) override { return true; }
    std::vector<std::vector<double>> m_Rows;
    int reads = 0;
};

/// What a painter drew, in device coordinates.
struct Recorded
{
    struct Rect
    {
        QRectF rect;
        QColor fill;
    };
    struct Text
    {
        QPointF position;
        QString text;
        QColor pen;
    };
    std::vector<QRectF> outlines;
    std::vector<Rect> fills;
    std::vector<QLineF> lines;
    std::vector<QPainterPath> paths;
    std::vector<QColor> pathFills;
    std::vector<Text> texts;
    std::vector<QPolygonF> polygons;

    std::vector<QString> textList() const
    {
        std::vector<QString> out;
        for (const Text &t : texts)
            out.push_back(t.text);
        return out;
    }
};

class RecordingEngine : public QPaintEngine
{
public:
    explicit RecordingEngine(Recorded *out) : QPaintEngine(QPaintEngine::AllFeatures), mp_Out(out) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            m_Transform = state.transform();
        if (state.state() & QPaintEngine::DirtyPen)
            m_Pen = state.pen();
        if (state.state() & QPaintEngine::DirtyBrush)
            m_Brush = state.brush();
    }
    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF r = m_Transform.mapRect(rects[i]);
            if (m_Brush.style() != Qt::NoBrush && m_Pen.style() == Qt::NoPen)
                mp_Out->fills.push_back({r, m_Brush.color()});
            else
                mp_Out->outlines.push_back(r);
        }
    }
    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            mp_Out->lines.push_back(m_Transform.map(lines[i]));
    }
    void drawLines(const QLine *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            mp_Out->lines.push_back(m_Transform.map(QLineF(lines[i])));
    }
    void drawPath(const QPainterPath &path) override
    {
        const QPainterPath mapped = m_Transform.map(path);
        if (m_Pen.style() == Qt::NoPen && m_Brush.style() != Qt::NoBrush) {
            mp_Out->pathFills.push_back(m_Brush.color());
            return;
        }
        mp_Out->paths.push_back(mapped);
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon << m_Transform.map(points[i]);
        mp_Out->polygons.push_back(polygon);
    }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        mp_Out->texts.push_back({m_Transform.map(p), item.text(), m_Pen.color()});
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    Type type() const override { return QPaintEngine::User; }

private:
    Recorded *mp_Out;
    QTransform m_Transform;
    QPen m_Pen;
    QBrush m_Brush;
};

/// A paint device of 2000 x 2000 pixels whose engine records.
class RecordingDevice : public QPaintDevice
{
public:
    RecordingDevice() : m_Engine(&recorded) {}
    QPaintEngine *paintEngine() const override { return const_cast<RecordingEngine *>(&m_Engine); }
    Recorded recorded;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return 1 * QPaintDevice::devicePixelRatioFScale();
        default:
            return 1;
        }
    }

private:
    RecordingEngine m_Engine;
};

} // namespace diagramtest
