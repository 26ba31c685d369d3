#pragma once
// The one application object of a test or fuzz process: socket and serial-port notifiers need
// its event dispatcher. Made on the first call, unless the process has one already; it lives
// until the process ends.
void NeedApplication();
