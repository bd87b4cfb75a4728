#pragma once

#include "kernel/util/VyrPointer.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <map>

class QBoxLayout;
class QCheckBox;
class QDockWidget;
class QWidget;

namespace qel {
namespace scene {
class ClippingPlane;
class SceneVCGModel;
}
namespace gui {

/// The property panel of a clipping plane: "Enable coloring" and one row per mesh
/// element below the plane with a swatch of its clipping colour.
///
/// Owner: the plane, which creates it on the first request for its custom GUI and hands
/// it to Qt's deferred deletion when it dies; the panel owns its dock widget (the plane's
/// custom GUI). Rows change on the application thread: addModel and removeModel, which
/// the plane calls wherever the scene's child events are fired, hand their work there.
class OSTREL_EXPORT ClippingPlaneGUI : public QObject
{
    Q_OBJECT
public:
    explicit ClippingPlaneGUI(qel::scene::ClippingPlane *plane);
    ~ClippingPlaneGUI() override;

    /// Adds the element's row, replacing a row it has already. Any thread.
    void addModel(qel::scene::SceneVCGModel *model);
    /// Removes the element's row, if it has one. Any thread.
    void removeModel(qel::scene::SceneVCGModel *model);
    /// The dock widget (null once the main window deleted it).
    QWidget *getWidget() const;

    /// The number of rows (application thread).
    int rowCount() const { return int(m_Rows.size()); }

private slots:
    void coloringChanged(int state);
    void colorChanged(const QColor &color, void *model);

private:
    struct Row
    {
        /// Keeps the element alive while its row can still send colours to it.
        qel::util::VyrPointer<qel::scene::SceneVCGModel> model;
        QWidget *widget = nullptr;
    };

    void addRow(const qel::util::VyrPointer<qel::scene::SceneVCGModel> &model);
    void removeRow(const qel::scene::SceneVCGModel *model);

    qel::scene::ClippingPlane *mp_Plane;
    QPointer<QDockWidget> mp_Dock;
    QBoxLayout *mp_Layout = nullptr;
    QCheckBox *mp_Coloring = nullptr;
    std::map<const qel::scene::SceneVCGModel *, Row> m_Rows;
    ApplicationThreadCalls m_Calls;
};

} // namespace gui
} // namespace qel
