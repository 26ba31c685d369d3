#pragma once
// A simulated box on a network of its own, reached from this process: the box in its
// namespace with the box maker's ports (box link on 19286, the second stage's HTTP on 80),
// this process in the PC's namespace. Needs root (BoxNetwork::Possible()).

#include "tests/support/BoxNetwork.h"
#include "tests/support/SimProcess.h"

#include <QStringList>

// args: the simulator's options besides the addresses and ports. False with the reason in why.
bool StartNetworkedBox(BoxNetwork &net, SimProcess &sim, const QStringList &args, std::string &why);
// Box number box of a network that is up, with this process in the PC's namespace already.
bool StartBoxOf(BoxNetwork &net, int box, SimProcess &sim, const QStringList &args,
                std::string &why);
