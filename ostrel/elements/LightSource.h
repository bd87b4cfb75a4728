#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneSlotElement.h"

namespace qel {
namespace scene {

/// A spot light for the drawing of its subtree, shown as a small cone with a sphere in
/// the light's colour. The scene hands out its light slot when it is added.
class OSTREL_EXPORT LightSource : public SceneElement, public SceneSlotElement
{
public:
    static const QString TypeName; ///< "Lightsource"

    LightSource();
    ~LightSource() override;

    static SceneElement *createElement();

    QString getTypeName() const override { return TypeName; }

    SlotKind getSlotKind() const override { return LIGHT_SOURCE_SLOT; }
    bool occupiesSlot() const override;

    /// The light slot (0 to 6) the scene gave the element; -1 when none was free.
    int getLightNumber() const { return getSlotNumber(); }
    /// Only the scene calls this when it adds or removes the element.
    void setLightNumber(int number) { setSlotNumber(number); }
    /// The GL light enumerator of the slot (GL_LIGHT1 + number).
    unsigned int getGLLight() const;

    /// Red, green, blue, alpha; edited in place by the property panel.
    float *getDiffuseColor() { return m_DiffuseColor; }
    const float *getDiffuseColor() const { return m_DiffuseColor; }
    /// The spot cut-off angle in degrees; edited in place by the property panel.
    float *getSpreadAngle() { return &m_SpreadAngle; }
    const float *getSpreadAngle() const { return &m_SpreadAngle; }

    /// The cut-off GL accepts for a stored angle: 0 to 90 or exactly 180. Projects may
    /// carry anything, so drawing goes through here.
    static float drawableSpreadAngle(float angle);

    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override {}
    QWidget *createCustomGUI() override;

private:
    float m_DiffuseColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_SpreadAngle = 90.0f;
};

} // namespace scene
} // namespace qel
