/*
 * Presents several sub-models as one diagram model. The step count and the saved content come from
 * the sub-models, while value queries on the proxy itself only log and answer 0.
 */
#include "quarrow/models/MultiDiagramProxy.h"

#include "kernel/util/Logger.h"

#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace model {

MultiDiagramProxy::MultiDiagramProxy()
{
    setMulti();
}

MultiDiagramProxy::~MultiDiagramProxy() = default;

int MultiDiagramProxy::getStepCount()
{
    // The first sub-model speaks for all of them, which relies on their step counts being equal;
    // without sub-models there are no steps.
    return getDiagramModels().empty() ? 0 : getDiagramModels().front()->getStepCount();
}

bool MultiDiagramProxy::saveModel(QXmlStreamWriter *writer)
{
    writer->writeStartElement(QStringLiteral("multidiagramproxy"));
    writer->writeAttribute(QStringLiteral("size"), QString::number(getDiagramModels().size()));
    bool ok = true;
    // The save call stands left of && so that it runs even after an earlier failure; swapped, one
    // failing sub-model would keep the later ones from being written.
    for (const tDiagramModelPtr &sub : getDiagramModels())
        ok = sub->saveModel(writer) && ok;
    writer->writeEndElement();
    return ok;
}

double MultiDiagramProxy::getInternalMaxValue()
{
    QEL_LOG(2000, "Diagram", "This method should not be called");
    return 0.0f;
}

int MultiDiagramProxy::getInternalValueCountForStep(int)
{
    QEL_LOG(2000, "Diagram", "This method should not be called");
    return 0;
}

double MultiDiagramProxy::getInternalValue(int, int)
{
    QEL_LOG(2000, "Diagram", "This method should not be called");
    return 0.0f;
}

bool MultiDiagramProxy::checkIntegrity()
{
    // Exact comparison, stopping at the first difference; with no sub-models the result is true.
    for (const tDiagramModelPtr &sub : getDiagramModels()) {
        if (sub->isScalling() != isScalling() || sub->getNormMax() != getNormMax() ||
            sub->getScaleRate() != getScaleRate() || sub->getSumStepScalling() != getSumStepScalling())
            return false;
    }
    return true;
}

} // namespace model
} // namespace diagram
} // namespace qel
