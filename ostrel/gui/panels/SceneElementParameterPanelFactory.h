#pragma once

#include "kernel/main/panels/ParameterPanelFactory.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QStringList>

namespace qel {
namespace main {

class Event;

/// Makes combo boxes of the global scene's element names for command parameters that
/// name an element; with types given, only elements of those type names are offered.
/// The names are read when a panel is made (and by the notifier); the panels read the
/// factory's list, so the factory must outlive them.
class OSTREL_EXPORT SceneElementParameterPanelFactory : public ParameterPanelFactory
{
public:
    explicit SceneElementParameterPanelFactory(const QString &type);
    explicit SceneElementParameterPanelFactory(const QStringList &types = QStringList());
    SceneElementParameterPanelFactory(const SceneElementParameterPanelFactory &other);
    SceneElementParameterPanelFactory(SceneElementParameterPanelFactory &&other) noexcept;
    SceneElementParameterPanelFactory &operator=(const SceneElementParameterPanelFactory &other);
    SceneElementParameterPanelFactory &operator=(SceneElementParameterPanelFactory &&other) noexcept;
    ~SceneElementParameterPanelFactory() override;

    ParameterPanel *createPanel(AbstractParameter *parameter) override;

    const QStringList &getNames() const { return m_Names; }
    const QStringList &getTypes() const { return m_Types; }

private:
    friend class SceneElementParameterPanelNotifier;
    /// Reads the names of the global scene's elements (of the types), sorted by code.
    void updateList();

    QStringList m_Names;
    QStringList m_Types;
};

/// Keeps the combo boxes of a factory current while elements come, go or are renamed.
/// The events may come from command threads; the lists are refreshed on the application
/// thread.
class OSTREL_EXPORT SceneElementParameterPanelNotifier : public Notifier
{
    Q_OBJECT
public:
    /// The factory is not owned and must outlive the notifier.
    explicit SceneElementParameterPanelNotifier(SceneElementParameterPanelFactory *factory);
    ~SceneElementParameterPanelNotifier() override;

public slots:
    void notify() override;

private:
    void elementsChanged(const Event *event);

    SceneElementParameterPanelFactory *mp_ElementFactory;
    qel::gui::ApplicationThreadCalls m_Calls;
};

} // namespace main
} // namespace qel
