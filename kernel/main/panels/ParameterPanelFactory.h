#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/panels/ParameterPanel.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace qel {
namespace main {

class AbstractParameter;

/// Makes the panel that edits a parameter. A parameter names its factory; parameters
/// without one get DefaultParameterPanelFactory's panel. A factory remembers the panels
/// registered with it (as long as they live) so a Notifier can refresh them.
class KERNEL_EXPORT ParameterPanelFactory
{
public:
    ParameterPanelFactory();
    virtual ~ParameterPanelFactory();

    /// A new panel for the parameter; the caller (its Qt parent) owns it.
    virtual ParameterPanel *createPanel(AbstractParameter *parameter) = 0;

    /// Remembers a panel for updatePanels (forgotten when it is destroyed).
    void registerPanel(ParameterPanel *panel);
    QList<ParameterPanel *> getPanels() const;
    /// Lets every live registered panel show its parameter again.
    void updatePanels();

private:
    QList<QPointer<ParameterPanel>> m_Panels;
};

/// The panel of a parameter without a factory: a check box for bool, else a line edit.
class KERNEL_EXPORT DefaultParameterPanelFactory : public ParameterPanelFactory
{
public:
    static DefaultParameterPanelFactory *getInstance();
    ParameterPanel *createPanel(AbstractParameter *parameter) override;
    /// The parameter's own factory's panel, or the default one.
    static ParameterPanel *panelFor(AbstractParameter *parameter);
};

/// Refreshes the panels of a factory when something they show changed elsewhere.
/// Subclasses call notify from their event callbacks; notify may first update the data
/// the panels read, then call update.
class KERNEL_EXPORT Notifier : public QObject
{
    Q_OBJECT
public:
    explicit Notifier(ParameterPanelFactory *factory = nullptr, QObject *parent = nullptr);
    ~Notifier() override;

    void setFactory(ParameterPanelFactory *factory) { mp_Factory = factory; }
    ParameterPanelFactory *getFactory() const { return mp_Factory; }

public slots:
    virtual void notify();
    /// Refreshes the panels of the factory.
    void update();

private:
    ParameterPanelFactory *mp_Factory;
};

} // namespace main
} // namespace qel
