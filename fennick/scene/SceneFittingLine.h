#pragma once

#include "fennick/FennickExport.h"
#include "fennick/scene/FittingTypes.h"

#include "ostrel/scene/SceneElement.h"

#include <QColor>
#include <QCoreApplication>

#include <memory>

namespace qel {
namespace scene {
namespace fittingtools {

/// A polyline on a mesh model's surface (one side of a cut through two picked points):
/// points in the model's own coordinates, a colour, a line width and the length given at
/// construction (never recomputed). A child of its model, drawn in the model's frame;
/// holds a counted reference to it. Colour and width change through the setters
/// (application thread, not locked), each marking the element changed (PROPERTY).
class FENNICK_EXPORT SceneFittingLine : public SceneElement
{
    Q_DECLARE_TR_FUNCTIONS(SceneFittingLine)

public:
    static const QString TypeName; ///< "SceneFittingLine"

    SceneFittingLine(SceneElement *reference, const PointQueue *points, double length, QString name);
    ~SceneFittingLine() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    double getLength() const { return m_Length; }
    QColor getLineColor() const { return m_LineColor; }
    double getLineWidth() const { return m_LineWidth; }
    const PointQueue &getPoints() const { return m_Points; }
    const Handle &getReference() const { return mp_Reference; }

    /// An invalid colour is ignored.
    void setLineColor(const QColor &color);
    void setLineWidth(double width);

    void initFunction(SceneElement *element);

    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    /// Non-finite numbers are refused (qel::Exception); points of a refused block are
    /// not kept.
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override {}
    QWidget *createCustomGUI() override;
    QString getCustomTitle() override;

private:
    void readPoints(QXmlStreamReader *reader);

    Handle mp_Reference;
    QString m_ReferenceName;
    PointQueue m_Points;
    QColor m_LineColor;
    double m_Length = 0.0;
    double m_LineWidth = 2.0;
    std::shared_ptr<SceneFittingLine *> mp_Self;
};

} // namespace fittingtools
} // namespace scene
} // namespace qel
