#pragma once
// The names of the engine's facts in kelvaup-cli's JSON events (docs/cli-json.md).

#include "core/Host.h"

#include <QJsonValue>
#include <QString>

namespace kelvaup::cli {

QString StateName(core::SessionState state);
QJsonValue FailureName(core::SessionFailure failure); // null for None
QString QuestionName(core::Question id);
QString KindName(core::MessageKind kind);

} // namespace kelvaup::cli
