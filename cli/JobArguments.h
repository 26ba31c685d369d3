#pragma once
// kelvaup-cli with a job file (--job FILE): the job's values become the command line's.

#include "station/JobFile.h"

#include <QCommandLineParser>
#include <QStringList>

#include <variant>

namespace kelvaup::cli {

// arguments (as parsed by parser) with the job in them: its command and file as the positional
// arguments where they are not given, its fields as the options they stand for. A value the
// command line gives too must be the job's; a field the job leaves out stands for its default.
// The arguments to parse again, or why the command line contradicts the job.
std::variant<QStringList, QString> WithJob(const QStringList &arguments,
                                           const QCommandLineParser &parser,
                                           const station::ProductionJob &job);

} // namespace kelvaup::cli
