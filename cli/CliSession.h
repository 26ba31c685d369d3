#pragma once
// One box session driven from the terminal: the window's session with waits that end on
// success, on a failure the box or the program reported, or on a time-out.

#include "cli/CliHost.h"
#include "core/NetworkChoice.h"
#include "core/Timeouts.h"
#include "platform/Interrupt.h"
#include "session/BoxSession.h"

#include <QDateTime>
#include <QString>

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace kelvaup::cli {

struct CliOptions {
  CliOutput *output = nullptr; // where the outcome goes; set by main
  QString port;
  core::NetworkChoice network;
  int switchOnTimeoutS = int(core::kSwitchOnWait.count());
  int readyTimeoutS = int(core::kReadyWait.count());
  // How the jobs' questions are answered.
  CliHost::Answer answers = CliHost::Answer::Ask;
  bool eraseRest = false;
  // The loader recovers bad sectors (the window's Extras option).
  bool recoverBadSectors = false;
  // flash sends only the sectors that differ (--only-changed).
  bool onlyChanged = false;
  // flash: the image's SHA-256 (--sha256), checked before the port opens and again by the job.
  std::optional<QByteArray> sha256;
  // The models the job is for (--models), as the banner names them; empty: any.
  QStringList models;
  // The log appears on a terminal too, with the lines up to logLevel (0-4).
  bool verbose = false;
  int logLevel = 0;
  // Box after box (--repeat, --copies, --record): the bench's loop runs the command once per box.
  struct Bench {
    bool on = false;
    int boxes = 1;      // per port; 0: until Ctrl-C
    int copies = 0;     // boxes to be done (failed ones do not count); 0: no such total
    QString record;     // the record file, or empty
    bool force = false; // a backup may replace an existing file
    // The bench engine's child: this process runs box `box` (from 1) of its port; 0: it runs
    // the bench. next: the box is swapped in, waited for without a time-out; hold: after the
    // box told its MAC, the job waits for the parent's "go" or "skip" (a box flashed before).
    int box = 0;
    bool next = false;
    bool hold = false;
  } bench;
  // report: the record to read (a file or a database address) and the first time it counts
  // (invalid: from the start).
  struct Reading {
    QString record;
    QDateTime since;
  } reading;
  // The bench's Ctrl-C watch for every box's session; null: the session has its own.
  platform::InterruptWatch *interrupts = nullptr;
  // Called once the port is open and the box is waited for, with the terminal's host.
  std::function<void(CliHost &)> waitingForBox;
};

class CliSession {
public:
  explicit CliSession(const CliOptions &options);
  ~CliSession();
  CliSession(const CliSession &) = delete;
  CliSession &operator=(const CliSession &) = delete;

  // Opens the port and waits for the box to be switched on; false with failure() set.
  bool Connect();
  // Waits for the banner (within the switch-on time-out, when it is not 0): the model code, or
  // empty on failure.
  QString WaitForModel();
  // Waits until the box is attached (packet models) or in HTTP mode; a box that restarts before
  // its loader runs more than kMaxLoaderRestarts times ends it.
  bool WaitUntilReady();
  // detect: waits until the box answered the greeting, so the port is not closed under it.
  bool WaitForGreetingAnswer();
  void Disconnect();

  QString failure() const { return failure_; }
  // Ctrl-C was pressed or the parent asked: the session was stopped (or stops once the box's
  // step ends).
  bool stopped() const { return interrupts_ > 0 || parentStop_; }
  // The bench's parent's next line ("go", "skip"); none once stopped.
  std::optional<QByteArray> WaitForParentLine();
  CliHost &host() { return host_; }
  CliOutput &output() { return *options_.output; }
  session::BoxSession &session() { return session_; }

private:
  // Pumps events until done() holds; false, with failure() set, on a reported failure, after
  // timeoutS seconds (0: no limit), or once the box restarted too often.
  bool RunUntil(const std::function<bool()> &done, int timeoutS, const QString &timeoutText);

  // The first Ctrl-C stops the session at its next safe point, the second ends the program.
  void interrupted();
  // The parent's stop line: as the first Ctrl-C, and only once whichever of the two came first
  // (a terminal's Ctrl-C reaches parent and child both).
  void parentStopped();
  void stopAtSafePoint();

  CliOptions options_;
  CliHost host_{*options_.output, options_.verbose};
  session::BoxSession session_{host_};
  QString failure_;
  std::unique_ptr<platform::InterruptWatch> ownWatch_;
  QList<QMetaObject::Connection> connections_;
  QList<QByteArray> parentLines_;
  int interrupts_ = 0;
  bool parentStop_ = false;
};

} // namespace kelvaup::cli
