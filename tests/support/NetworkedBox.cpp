/*
 * Puts this process in the PC's namespace first, then starts the simulator in the box's namespace.
 * A failure at either step ends the start with its error text in why.
 */
#include "tests/support/NetworkedBox.h"

bool StartNetworkedBox(BoxNetwork &net, SimProcess &sim, const QStringList &args,
                       std::string &why) {
  if (!net.Up() || !net.EnterPc()) {
    why = net.error().toStdString();
    return false;
  }
  return StartBoxOf(net, 0, sim, args, why);
}

bool StartBoxOf(BoxNetwork &net, int box, SimProcess &sim, const QStringList &args,
                std::string &why) {
  sim.setNetworkNamespace(net.boxNamespace(box));
  // start() puts these after its own defaults and after args, so this address and these ports are
  // the ones that hold.
  if (!sim.start(args + QStringList{"--ip", BoxNetwork::boxAddress(box), "--udp-port", "19286",
                                    "--udp-peer-port", "19286", "--http-port", "80"})) {
    why = sim.error();
    return false;
  }
  return true;
}
