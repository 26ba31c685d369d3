#pragma once
// The names of the engine's facts in kelvaup-cli's JSON events (docs/cli-json.md).

#include "core/Host.h"

#include <QJsonValue>
#include <QString>

QString StateName(SessionState state);
QJsonValue FailureName(SessionFailure failure); // null for None
QString QuestionName(Question id);
QString KindName(MessageKind kind);
