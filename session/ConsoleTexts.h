#pragma once
// What the box's boot console prints that the connection waits for, beside the models' banners
// and prompts (BoxModels).

#include <QByteArray>

namespace kelvaup::session {

inline const QByteArray kLoadingRequest = "loading instr. file";
inline const QByteArray kNoCa = "NO CA FOUND";
inline const QByteArray kSerialLoop = "entering serial loop...";

} // namespace kelvaup::session
