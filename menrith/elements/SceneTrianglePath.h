#pragma once

#include "menrith/MenrithExport.h"
#include "ostrel/scene/SceneElement.h"

#include <QColor>

namespace qel {
namespace scene {
namespace trajectory {

/// The triangles of a triangle trajectory (its children; the first is the reference) and
/// the joint limits of the run: two radii in measured units, two apex angles in degrees (0
/// switches a limit off). Child of the model or trajectory group the run moves; draws the
/// radius spheres around the reference's joint points.
class MENRITH_EXPORT SceneTrianglePath : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneTrianglePath"

    explicit SceneTrianglePath(const QString &name = QString());
    ~SceneTrianglePath() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    double getRadiusOne() const { return m_RadiusOne; }
    double getRadiusTwo() const { return m_RadiusTwo; }
    double getApexFrom() const { return m_ApexFrom; }
    double getApexTo() const { return m_ApexTo; }
    bool isRadiusVisible() const { return m_RadiusVisible; }
    QColor getRadiusColor() const { return m_RadiusColor; }
    void setRadiusOne(double value);
    void setRadiusTwo(double value);
    void setApexFrom(double value);
    void setApexTo(double value);
    void setRadiusVisible(bool visible);
    void setRadiusColor(const QColor &color);
    /// Re-checks every triangle against the reference.
    void updateTriangles();

    void setVisible(bool visible) override;
    void addChild(SceneElement *child, bool setParent = true) override;
    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    /// Refuses (qel::Exception) limits that are not finite non-negative numbers and flags that
    /// are not integers; nothing of the refused element is kept.
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    /// The constraints panel's dock (made on the application thread).
    QWidget *createCustomGUI() override;
    QString getCustomTitle() override;
    void initializeGL() override {}

private:
    double m_RadiusOne = 0.0;
    double m_RadiusTwo = 0.0;
    double m_ApexFrom = 0.0;
    double m_ApexTo = 0.0;
    bool m_RadiusVisible = true;
    QColor m_RadiusColor = Qt::white;
};

} // namespace trajectory
} // namespace scene
} // namespace qel
