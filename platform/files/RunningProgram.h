#pragma once
// Where the running program's file is, with or without an application object: the supplied
// data's installed folder sits beside it.

#include <QString>

namespace kelvaup::platform {

// The absolute path of the running program's file; empty when the system does not tell.
QString RunningProgramFile();

} // namespace kelvaup::platform
