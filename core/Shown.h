#pragma once
// What a session last showed its user on the status line and the progress bar. Its parts read
// it back here (a failure box repeats the status, a finished step fills the bar), never from the
// front end.

#include <QString>

namespace kelvaup::core {

struct Shown {
  QString status;
  int progressMax = 100; // the bar's range starts at 0
  int progress = 0;
};

} // namespace kelvaup::core
