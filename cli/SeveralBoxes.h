#pragma once
// One command on several boxes at once: kelvaup-cli runs itself once per port with --json and
// reads the children's event lines. Child processes rather than threads, because the engine
// keeps program-wide state (the link context, the model profile, the log level) and a box that
// hangs or crashes its process must not touch the others. On a terminal one line per box is
// redrawn in place; at the end a summary table (or, with --json, the overall result event).

#include <QString>
#include <QStringList>

namespace kelvaup::cli {

struct BoxRun {
  QString port;
  QString boxIp; // empty: the child derives it as for one box
};

struct SeveralBoxesOptions {
  bool json = false;
  bool verbose = false; // the log on a terminal too
  int waitsS = 0;       // the children's own switch-on and ready waits, in seconds
  QString record;       // the record file, written here from the children's "box" events
  // --copies: the boxes to be done over all ports (0: none such), and at most boxesPerPort a
  // port (0: no limit). The children are run box after box and stopped once the copies are
  // covered; a port stopped so takes boxes again when a box under way fails.
  int copies = 0;
  int boxesPerPort = 0;
};

// The exit status: 0 when every box succeeded, 1 otherwise. arguments: the child's options
// and command, without --port and --json.
int RunOnEveryBox(const QList<BoxRun> &boxes, const QStringList &arguments,
                  const SeveralBoxesOptions &options);

} // namespace kelvaup::cli
