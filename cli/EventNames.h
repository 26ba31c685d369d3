#pragma once
// The names of the engine's facts in kelvaup-cli's JSON events (docs/cli-json.md).

#include "core/Host.h"
#include "core/JobFacts.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kelvaup::cli {

QString StateName(core::SessionState state);
QJsonValue FailureName(core::SessionFailure failure); // null for None
QString QuestionName(core::Question id);
QString KindName(core::MessageKind kind);
QJsonValue FailureKindName(core::FailureKind kind); // null for None
// The result event's fields of a job: job, model, bytes, seconds, checks, failed_step,
// box_holds, failure_kind and the closing line.
QJsonObject FactsFields(const core::JobFacts &facts, const QString &closingLine);

} // namespace kelvaup::cli
