/*
 * Lets a script line or the settings form change the five network values kept in the application
 * settings. The constructor declares the parameters and shows the stored values; execute reads all
 * five, checks the port, tidies the client list, and only then stores, refreshes the form and
 * announces the change. Both turn the values into form texts through one helper, whose order has
 * to match that of the declared parameters.
 */
#include "dunmire/commands/SetNetworkSettings.h"

#include "dunmire/commands/Refusal.h"
#include "dunmire/network/NetworkSettings.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/parameters/Parameter.h"

#include <QSettings>
#include <QStringList>

namespace qel {
namespace commands {
namespace indentation {

namespace network = qel::indentation::network;

namespace {
// The constructor declares the parameters under these names and execute looks them up by the same
// constants; a name changed in only one of the two places would end in "Parameter failure".
const QString ListenParameter = QStringLiteral("Listen");
const QString PortParameter = QStringLiteral("Port");
const QString ClientsParameter = QStringLiteral("Clients");
const QString DiscoveryParameter = QStringLiteral("Service Discovery");
const QString SimplifyParameter = QStringLiteral("Simplify client-list");

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

/// The form's texts of the five values, in parameter order.
QStringList formTexts(bool listen, unsigned int port, const QStringList &clients, bool discover, bool simplify)
{
    // Each position here is used as a parameter index by both callers, so a new setting needs the
    // same place in this list and in the constructor. The clients "a" and "b" become the single
    // text "a, b".
    return {flagText(listen), QString::number(port), clients.join(QStringLiteral(", ")), flagText(discover),
            flagText(simplify)};
}
} // namespace

const QString SetNetworkSettings::CommandName = QStringLiteral("setnetworksettings");

qel::main::Command *SetNetworkSettings::create()
{
    return new SetNetworkSettings();
}

SetNetworkSettings::SetNetworkSettings()
    : SettingsCommand(
          new qel::main::CommandDescriptor(QStringLiteral("Sets the network indentation settings"), CommandName),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::SettingsMenu, tr("Indentation"), 20,
                                              CommandName, tr("Indentation network settings")))
{
    QSettings *settings = qelSettings();
    // The set has the id 1, which execute demands of the selected set; the two must change
    // together.
    qel::main::ParameterSet set(1, QStringLiteral("Network"));
    set.addParameter(new qel::main::Parameter<bool>(
        ListenParameter,
        QStringLiteral("If enabled, remote jobs could be received. If Bonjour/Avahi is available the service will be "
                       "announced in the local network, too."),
        QString(), true));
    set.addParameter(new qel::main::Parameter<unsigned int>(
        PortParameter,
        QStringLiteral("Port to listen for incomimg remote jobs, default is %1.").arg(network::DefaultListeningPort),
        QString(), true));
    set.addParameter(new qel::main::Parameter<QStringList>(
        ClientsParameter,
        QStringLiteral("List of listening clients, to delegate point calculation. You can enter hostnames (w/o remote "
                       "port), IP4v addresses (w/o remote port) and IPv6 addresses (w/ remote port)"),
        QString(), true));
    set.addParameter(new qel::main::Parameter<bool>(
        DiscoveryParameter,
        QStringLiteral("If enabled, clients on the local network will be searched with Bonjour/Avahi if available."),
        QString(), true));
    set.addParameter(new qel::main::Parameter<bool>(
        SimplifyParameter,
        QStringLiteral("If enabled, duplicate entries of clients will be tried to be removed by resolving "
                       "hostnames/ip-addresses."),
        QString(), true));
    // The defaults apply to absent keys only; a stored value wins even when it equals false or an
    // empty list.
    const QStringList texts =
        formTexts(settings->value(network::ListenEnabledKey, network::DefaultListenEnabled).toBool(),
                  settings->value(network::ListeningPortKey, network::DefaultListeningPort).toUInt(),
                  settings->value(network::ClientsKey, QStringList()).toStringList(),
                  settings->value(network::BonjourDiscoveryKey, network::DefaultBonjourDiscovery).toBool(),
                  settings->value(network::SimplifyClientListKey, network::DefaultSimplifyClientList).toBool());
    for (int i = 0; i < texts.size(); ++i)
        set.getParameter(i)->setDefaultParameterForDefaultGUI(texts[i]);
    addParameterSet(set);
}

SetNetworkSettings::~SetNetworkSettings() = default;

void SetNetworkSettings::execute()
{
    bool listen = false;
    unsigned int port = 0;
    QStringList clients;
    bool discover = true;
    bool simplify = false;
    const qel::main::CommandParameters parameters(*this);
    // The chain stops at the first value that cannot be read, and refuse throws, so the initial
    // values above never reach the settings.
    if (getSelectedParameterSetId() != 1 || !parameters.read(ListenParameter, listen)
        || !parameters.read(PortParameter, port) || !parameters.read(ClientsParameter, clients)
        || !parameters.read(DiscoveryParameter, discover) || !parameters.read(SimplifyParameter, simplify))
        refuse(QStringLiteral("Parameter failure"));
    // The port is unsigned, so 0 is the only value too low: 1 and 65535 pass, 65536 is refused.
    if (port == 0 || port > 65535)
        refuse(QStringLiteral("The listening port must between 1 and 65535"));
    // Trimming by reference changes the list itself and has to precede the removal below: " a "
    // becomes "a", and an entry of blanks becomes empty and can then be dropped.
    for (QString &client : clients)
        client = client.trimmed();
    // A null QString compares equal to an empty one, so this removes the entries without text;
    // duplicates stay.
    clients.removeAll(QString());

    QSettings *settings = qelSettings();
    settings->setValue(network::ListenEnabledKey, listen);
    settings->setValue(network::ListeningPortKey, port);
    settings->setValue(network::ClientsKey, clients);
    settings->setValue(network::BonjourDiscoveryKey, discover);
    settings->setValue(network::SimplifyClientListKey, simplify);
    // Built from the tidied list, so the form shows what was stored and not what was typed.
    const QStringList texts = formTexts(listen, port, clients, discover, simplify);
    qel::main::ParameterSet *set = getSelectedParameterSet();
    for (int i = 0; i < texts.size(); ++i)
        set->getParameter(i)->setDefaultParameterForDefaultGUI(texts[i]);
    // Comes after the last setValue, so that whoever reacts to the change reads the five new
    // values together.
    announceChange();
}

} // namespace indentation
} // namespace commands
} // namespace qel
