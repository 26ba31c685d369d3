#pragma once
// What a job is given: the front end, the link to the box and the session's side of it, and the
// box's profile. Jobs read these, never program-wide state behind their backs.

#include "core/JobFacts.h"
#include "core/ModelProfile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace kelvaup::link {
struct kv_context;
} // namespace kelvaup::link

namespace kelvaup::core {

class BoxLine;
class Host;

struct JobContext {
  Host &host;
  link::kv_context &link;
  BoxLine &line; // the session's side of the link: its ports, its log level, Disconnect
  const BoxProfile &profile;
  const QString &imageFilter; // the model's image types, for the file dialogs
  // What the user chose in the job's file dialog before it started: the image to flash or the
  // file to back up into; none when the dialog was cancelled (or the job takes no file).
  std::optional<QString> file = {};
  // Why the connection ended under the job when its serial port went away; empty while the port
  // is there (and always without a function).
  std::function<QString()> portGone = {};
  // The flash sends only the sectors whose CRC-32 in the box's flash differs from the image's
  // (on the models that can compare their flash; the others get the whole image).
  bool onlyChanged = false;
  // A flash from a file sends the image only when its SHA-256 is this one.
  std::optional<QByteArray> sha256 = {};
  // What the job has done and checked so far; the job fills them as it runs (through a const
  // context: they are its report, not its input).
  mutable JobFacts facts = {};
};

// What the user is told of a failed step: its own text, unless the port went away under it.
QString StepFailure(const JobContext &job, const QString &stepText);

} // namespace kelvaup::core
