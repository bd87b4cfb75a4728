// Scene and element headers are included by every scene translation unit, engines among
// them: none of them may pull in Qt Widgets (widget code lives in gui/).
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneLocker.h"
#include "ostrel/scene/SceneSlotElement.h"
#include "ostrel/scene/SelectedPoint.h"
#include "ostrel/elements/ClippingPlane.h"
#include "ostrel/elements/LightSource.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/elements/MeshElementAccess.h"
#include "ostrel/elements/MeshFaceSearch.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/elements/SceneBoundingBox.h"
#include "ostrel/elements/SceneCoordinateSystem.h"
#include "ostrel/elements/SceneDragHandle.h"
#include "ostrel/elements/SceneSelectionPlane.h"
#include "ostrel/elements/SceneSphere.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CFaceO.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/CVertexO.h"
#include "ostrel/mesh/MeshBox3.h"
#include "ostrel/mesh/MeshColor.h"
#include "ostrel/mesh/MeshElementFlags.h"
#include "ostrel/mesh/MeshEntry.h"
#include "ostrel/mesh/MeshIOMask.h"
#include "ostrel/mesh/MeshLine3.h"
#include "ostrel/mesh/MeshPoint3.h"
#include "ostrel/mesh/MeshUserBits.h"
#include "ostrel/history/SceneHistory.h"
#include "ostrel/history/SceneSavepointBlocks.h"
#include "ostrel/history/SceneUndoObserver.h"

#if defined(QWIDGET_H) || defined(QTWIDGETSGLOBAL_H)
#error "a scene header includes Qt Widgets: forward-declare QWidget instead"
#endif

#include <QtTest>

class TestSceneHeaders : public QObject
{
    Q_OBJECT

private slots:
    // The check is the #error above, at compile time; the test only names it.
    void includeNoWidgets() { QVERIFY(true); }
};

QTEST_GUILESS_MAIN(TestSceneHeaders)
#include "tst_sceneheaders.moc"
