/*
 * Keeps the front-end calls in the order they arrive and answers questions from a queue filled by
 * the test. Log calls stay raw fragments until lines() joins them for a chosen level.
 */
#include "tests/support/RecordingHost.h"

#include <utility>

using namespace kelvaup::core;

namespace {
// The next scripted answer, or the fallback once the script has run out.
template <typename T> T Next(std::deque<T> &answers, T fallback) {
  // Answers are used up from the front, one per question.
  if (!answers.empty()) {
    fallback = std::move(answers.front());
    answers.pop_front();
  }
  return fallback;
}
} // namespace

QStringList RecordingHost::lines(int maxLevel) const {
  QStringList out;
  QString current;
  bool open = false;
  for (const LogCall &call : log) {
    // A lone "\n" is skipped together with its newline flag, so it neither adds nor ends a line.
    if (call.level > maxLevel || call.text == QLatin1String("\n"))
      continue;
    // With "ab" still open, an own-line "cd" gives the entries "ab" and "cd"; an ordinary call
    // would give "abcd".
    if (call.ownLine && open) {
      out << current;
      current.clear();
    }
    const QString text = call.text == QLatin1String("\r") ? QStringLiteral("\r\n") : call.text;
    current += text;
    open = true;
    if (call.newline) {
      out << current;
      current.clear();
      open = false;
    }
  }
  // An open line without text adds no entry, while a finished empty line does.
  if (open && !current.isEmpty())
    out << current;
  return out;
}

bool RecordingHost::logged(const QString &line, int maxLevel) const {
  return lines(maxLevel).contains(line);
}

QByteArray RecordingHost::serialBytes() const {
  QByteArray all;
  for (const QByteArray &w : serialWrites)
    all += w;
  return all;
}

void RecordingHost::writeLog(int level, const QString &text, bool newline) {
  // What is dropped here cannot be brought back by a higher maxLevel in lines().
  if (level > recordUpToLevel)
    return;
  log.push_back({level, text, newline});
}

void RecordingHost::setStatus(const QString &text) {
  statusText = text;
  statuses.push_back(text);
}

void RecordingHost::setProgressRange(int min, int max) {
  progressMin = min;
  progressMaxValue = max;
}

void RecordingHost::setProgress(int position) {
  progressPosition = position;
  progressPositions.push_back(position);
}

void RecordingHost::setPanel(int index, const QString &text) {
  panels[index] = text;
  panelHistory.emplace_back(index, text);
}

void RecordingHost::doEvents() {
  ++doEventsCalls;
  if (onDoEvents)
    onDoEvents();
}

bool RecordingHost::askYesNo(Question id, const QString &text, MessageKind kind) {
  questions.push_back({text, kind});
  questionIds.push_back(id);
  return Next(yesNoAnswers, false);
}

void RecordingHost::message(const QString &text, MessageKind kind) {
  messages.push_back({text, kind});
}

int RecordingHost::serialWrite(const char *data, int count) {
  // Recorded before the callback runs, so a write it refuses or cuts short is still kept whole.
  serialWrites.emplace_back(data, count);
  return onSerialWrite ? onSerialWrite(data, count) : count;
}
