#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"
#include "kernel/util/VyrPointer.h"
#include "kestovar/CollisionMaps.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <list>
#include <memory>

class QWidget;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace scene {
class SceneElement;
namespace indentation {
class SceneGrid;
}
} // namespace scene
namespace indentation {

class Grid;

/// One indentation computation: the moving and the static element, the grid of candidate
/// placements and the results found for it, kept greater area first once ranked.
///
/// Ownership: the job owns its grid, its result entries (with their collision groups),
/// both transform copies and its hold on the preview element; it closes its result
/// window. Entries point into the grid's lists by address, so they are valid while the
/// grid lives. A job has no lock: during a run only the grid-job manager appends results
/// (under its result mutex); sorting, indices and areas run while no worker does.
class DUNMIRE_EXPORT GridJob : public QObject
{
    Q_OBJECT

public:
    using Matrix = qel::math::Matrix<double, 4, 4>;
    using Vector4 = qel::math::Vector<double, 4>;
    using ElementHandle = qel::util::VyrPointer<qel::scene::SceneElement>;

    static constexpr quint64 UnknownIndex = ~quint64(0);
    /// A job document holds at most this many results; more are refused.
    static constexpr std::size_t MaxResults = 1000000;

    /// One placement that touches without cutting, scored by its contact area.
    struct DUNMIRE_EXPORT GridResultEntry
    {
        GridResultEntry() = default;
        ~GridResultEntry();
        GridResultEntry(const GridResultEntry &) = delete;
        GridResultEntry &operator=(const GridResultEntry &) = delete;

        qel::collision::ElementMatrixMap elementMatrices;
        /// Owned with every store in it; null when none.
        qel::collision::CollisionGroupsMap *collisionGroups = nullptr;
        double area = 0.0;
        QString info;
        /// Not owned: vectors of the grid's lists; null when unknown.
        Vector4 *position = nullptr;
        Vector4 *direction = nullptr;
        quint64 positionIndex = UnknownIndex;
        quint64 directionIndex = UnknownIndex;
        double selfAngle = 0.0;
    };
    using ResultList = std::list<GridResultEntry *>;

    /// Takes over the grid; the name is the local time "dd.MM hh:mm"; both elements'
    /// transforms are copied (identity for a null element).
    GridJob(ElementHandle movingElement, ElementHandle staticElement, Grid *grid);
    ~GridJob() override;

    ElementHandle getMovingElement() const { return mp_MovingElement; }
    ElementHandle getStaticElement() const { return mp_StaticElement; }
    Grid *getGrid() const { return mp_Grid; }
    QString getName() const { return m_Name; }
    void setName(const QString &name) { m_Name = name; }
    /// Null for a job read without the element.
    const Matrix *getStaticTransform() const { return mp_StaticTransform.get(); }
    const Matrix *getMobileTransform() const { return mp_MobileTransform.get(); }
    ResultList &getResults() { return m_Results; }
    const ResultList &getResults() const { return m_Results; }

    /// Appends a new entry (indices unknown) that takes over the collision groups.
    void addResult(const qel::collision::ElementMatrixMap &matrices, qel::collision::CollisionGroupsMap *groups,
                   double area, const QString &info, Vector4 *position, Vector4 *direction, double selfAngle);
    /// A new list of the same entries, greater area first (stable); the entries stay the job's.
    ResultList getSortedResults() const;
    /// Deletes the current entries and takes over the given ones, in order.
    void setResults(const ResultList &results);
    /// Removes the preview and closes the window, empties the list without deleting the
    /// entries and empties the grid's lists without deleting the vectors: the caller owns
    /// them then.
    void releaseResults();
    /// "x y z" of the entry's position, six significant digits; empty without position.
    static QString getPositionKey(const GridResultEntry *entry);

    /// Keeps the "settings/numberofindentationresultsstored" greatest areas (default 50;
    /// negative: all, unsorted; 0: none).
    void limitStoredResults();
    /// Finds each entry's position and direction in the grid by address.
    void acquireIndicies();
    /// Rescores every entry by its contact area in time step 0: inside the models' face
    /// selection when one of them has selected faces, else the whole contact.
    void reCalculateArea();

    /// Puts the preview element of the grid into the global scene (once).
    void addSceneGrid();
    void removeSceneGrid();
    qel::util::VyrPointer<qel::scene::indentation::SceneGrid> getSceneGrid() const;

    /// Shows the results in a workspace window "Indentation Results <name>", made on first
    /// call and shown and raised on later ones. Any thread: the window is made on the
    /// application thread, the caller waiting for it. Nothing without a widget application.
    void showResults();
    /// The result window, or null when none was shown or it is gone.
    QObject *getResultWindow() const { return mp_ResultWindow.data(); }

    // XML: the element "job" ---------------------------------------------------------------
    void save(QXmlStreamWriter *writer) const;
    /// Reads the "job" the reader stands on, up to its end tag; element names are resolved
    /// below root. Null when the job cannot be used, error telling why and where; warnings
    /// receives what was read anyway. Indices outside the grid leave an entry without
    /// position and direction. Never logs.
    static GridJob *load(QXmlStreamReader *reader, const qel::scene::SceneElement *root, QString *error = nullptr,
                         QStringList *warnings = nullptr);
    static void saveResult(QXmlStreamWriter *writer, const GridResultEntry *entry);
    static GridResultEntry *readResult(QXmlStreamReader *reader, const qel::scene::SceneElement *root, QString *error,
                                       QStringList *warnings);

private:
    GridJob();
    /// Points every entry at the grid's vectors of its indices (none where out of range).
    void resolveIndices();

    ElementHandle mp_MovingElement;
    ElementHandle mp_StaticElement;
    Grid *mp_Grid = nullptr;
    ResultList m_Results;
    /// The workspace window of the results, closed with the job; null until one is shown.
    QPointer<QObject> mp_ResultWindow;
    QString m_Name;
    qel::util::VyrPointer<qel::scene::indentation::SceneGrid> mp_SceneGrid;
    std::unique_ptr<Matrix> mp_StaticTransform;
    std::unique_ptr<Matrix> mp_MobileTransform;
};

/// Deletes every entry of the list and empties it.
DUNMIRE_EXPORT void deleteResultEntries(GridJob::ResultList &results);

} // namespace indentation
} // namespace qel
