#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/script/ScriptLine.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QWidget;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace main {

class AbstractParameterSetPanel;
class PanelFactory;

/// An ordered group of a command's parameters with an id and a name; the set owns its
/// parameters. A copy holds copies of the parameters (values copied, bindings not).
/// Commands read parameters by position (getParameterList).
class KERNEL_EXPORT ParameterSet
{
public:
    /// Builds the editing panel of a set (installed by the main window's widgets).
    using PanelBuilder = std::function<AbstractParameterSetPanel *(ParameterSet *, QWidget *parent)>;

    explicit ParameterSet(int id = 0, const QString &name = QString());
    ParameterSet(const ParameterSet &other);
    ParameterSet &operator=(const ParameterSet &other);
    ParameterSet(ParameterSet &&other) noexcept;
    ParameterSet &operator=(ParameterSet &&other) noexcept;
    ~ParameterSet();

    /// Appends the parameter and takes it over (null is ignored).
    void addParameter(AbstractParameter *parameter);
    std::deque<AbstractParameter *> &getParameterList() { return m_Parameters; }
    const std::deque<AbstractParameter *> &getParameterList() const { return m_Parameters; }
    AbstractParameter *getParameter(size_t index) const;
    AbstractParameter *findParameter(const QString &name) const;
    size_t size() const { return m_Parameters.size(); }
    bool isEmpty() const { return m_Parameters.empty(); }

    int getParameterSetId() const { return m_Id; }
    const QString &getParameterSetName() const { return m_Name; }
    void setParameterSetName(const QString &name) { m_Name = name; }

    /// Whether the set takes these arguments: as many as it has parameters, each one
    /// convertible by its parameter (quoted arguments only by parameters that take text).
    bool accepts(const std::vector<ScriptArgument> &arguments) const;
    /// Converts each argument into its parameter; false (values of earlier parameters
    /// set already) when the counts differ or a conversion fails.
    bool fill(const std::vector<ScriptArgument> &arguments);

    /// Frees the values of every parameter.
    void recycle();
    /// The script-line arguments of the current values (text values quoted as needed).
    QStringList toScriptArguments() const;

    /// Writes <parameterset name id> with one empty <parameter name description question
    /// default value> per parameter.
    bool save(QXmlStreamWriter &writer) const;
    /// Reads what save wrote (the reader stands on or before <parameterset>); values are
    /// matched by parameter name. False for a malformed element or an unconvertible value
    /// (the other values are still read).
    bool update(QXmlStreamReader &reader);

    /// The set's editing panel, built once by the installed builder; null without one.
    /// The panel goes when the set's parameters go (destruction, assignment).
    QWidget *getParameterSetPanel(QWidget *parent = nullptr);
    void updateParameterWidgets();
    /// Applies the panel's entries to the parameters; false when one cannot be applied.
    /// True when there is no panel.
    bool parametersConfirmed();

    static void setPanelBuilder(PanelBuilder builder);

    /// A factory of one panel for the whole set, used in place of the installed builder
    /// (null: the builder's panel). Not owned; copies of the set share it.
    void setParameterSetPanelFactory(PanelFactory *factory) { mp_PanelFactory = factory; }
    PanelFactory *getParameterSetPanelFactory() const { return mp_PanelFactory; }

private:
    void copyParametersFrom(const ParameterSet &other);
    void clear();

    int m_Id;
    QString m_Name;
    std::deque<AbstractParameter *> m_Parameters;
    QPointer<AbstractParameterSetPanel> mp_Panel;
    PanelFactory *mp_PanelFactory = nullptr;
};

} // namespace main
} // namespace qel
