#pragma once

// Small doubles for the scene tests: a configurable element kind, an event recorder and
// an observer that counts notifications.

#include "kernel/main/events/EventManager.h"
#include "kernel/util/VyrObserver.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/elements/SceneSphere.h"

#include <QList>
#include <cmath>
#include <QString>
#include <vector>

namespace scenetest {

using qel::scene::SceneElement;
using Matrix = SceneElement::Matrix;
using Vector4 = SceneElement::Vector4;
using Handle = SceneElement::Handle;

/// An element kind whose flags the tests set at will.
class TestElement : public SceneElement
{
public:
    explicit TestElement(const QString &name, const QString &type = QStringLiteral("TestElement"))
        : SceneElement(name), m_Type(type)
    {
    }
    QString getTypeName() const override { return m_Type; }

    void setTransformable(bool on) { m_Transformable = on; }
    void setOriginChangeable(bool on) { m_OriginChangeable = on; }
    void setHasBox(bool on) { m_HasBoundingBox = on; }
    void setHasScaling(bool on) { m_HasScalingFactor = on; }
    void setIntersectable(bool on) { m_Intersectable = on; }
    void setChildEvents(bool on) { m_ChildEvents = on; }
    void setModifier(bool on) { m_IsModifier = on; }
    void setFocusable(bool on) { m_Focusable = on; }
    void setInternal(bool on) { m_Internal = on; }
    void setSerializable(bool on) { m_Serializable = on; }
    void setParentNode(bool on) { m_IsAParentNode = on; }
    void setReparentable(bool on) { m_Reparentable = on; }
    void setBox(const Box &box) { m_BoundingBox = box; }

    int drawCalls = 0;

protected:
    void drawGL() override { ++drawCalls; }
    void initializeGL() override {}

private:
    QString m_Type;
};

/// One delivered event.
struct Record
{
    qel::events::EventId id;
    void *data;
    const void *sender;
    QString text; ///< for events carrying a QString*, its value at delivery
    double number = 0.0; ///< for events carrying a double*, its value at delivery
    bool flag = false; ///< for events carrying a bool*, its value at delivery
};

/// Records the events it is told to listen to, in delivery order.
class EventRecorder
{
public:
    enum Payload { None, Text, Number, Flag };

    EventRecorder() = default;
    ~EventRecorder() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    EventRecorder(const EventRecorder &) = delete;
    EventRecorder &operator=(const EventRecorder &) = delete;

    void listen(qel::events::EventId id, Payload payload = None)
    {
        qel::main::EventManager::getInstance()->registerEventFunction(
            id,
            [this, payload](qel::main::Event *e) {
                Record r{e->getId(), e->getData(), e->getSender(), QString(), 0.0, false};
                if (payload == Text && e->getData())
                    r.text = *static_cast<QString *>(e->getData());
                if (payload == Number && e->getData())
                    r.number = *static_cast<double *>(e->getData());
                if (payload == Flag && e->getData())
                    r.flag = *static_cast<bool *>(e->getData());
                records.push_back(r);
            },
            this);
    }
    int count(qel::events::EventId id) const
    {
        int n = 0;
        for (const Record &r : records)
            n += r.id == id ? 1 : 0;
        return n;
    }
    std::vector<Record> of(qel::events::EventId id) const
    {
        std::vector<Record> out;
        for (const Record &r : records)
            if (r.id == id)
                out.push_back(r);
        return out;
    }
    void clear() { records.clear(); }

    std::vector<Record> records;
};

/// Counts notifications and keeps the data pointers passed.
class CountingObserver : public qel::util::VyrObserver
{
public:
    void update(qel::util::VyrObservedClass *, void *data) override { received.push_back(data); }
    std::vector<void *> received;
};

/// A sphere whose radius handle counts the sphere as its parent: the holder drops the
/// children first so that sphere and handle can go.
struct SphereHolder
{
    Handle handle{new qel::scene::SceneSphere()};
    qel::scene::SceneSphere *sphere() const { return static_cast<qel::scene::SceneSphere *>(handle.get()); }
    ~SphereHolder() { handle->clearChilds(); }
};

inline Matrix identity()
{
    Matrix m;
    m.setIdentity();
    return m;
}

inline Matrix translation(double x, double y, double z)
{
    Matrix m = identity();
    m.setTranslation(x, y, z);
    return m;
}

/// Rotation about z by the angle (radians) for p' = M p, in the usual sense.
inline Matrix rotationZ(double angle)
{
    Matrix m = identity();
    m(0, 0) = std::cos(angle);
    m(0, 1) = -std::sin(angle);
    m(1, 0) = std::sin(angle);
    m(1, 1) = std::cos(angle);
    return m;
}

inline bool fuzzyEqual(const Matrix &a, const Matrix &b, double tolerance = 1e-9)
{
    for (int i = 0; i < 16; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

} // namespace scenetest
