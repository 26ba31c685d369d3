#pragma once
// The facts of one job as it runs: what it does, to which model, how many bytes, what it has
// checked, the step it is in (the one that failed, when it failed), what the box's flash holds
// and whether the box is in a step that must not be cut. The jobs fill them through their
// JobContext; the session adds what only it knows (the model, the time, a port gone, a stop by
// the user) and ends every job with one closing line made of them (ClosingLine).

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace kelvaup::core {

enum class JobKind {
  Flash,
  HttpFlashTcp,
  HttpFlashSerial,
  Backup,
  Erase,
  Ping,
  SecondStage,
  Verify, // the flash compared with an image, nothing written
};

// The steps a job may be in, each named by the text the job shows for it.
enum class JobStep {
  None,
  OpenImage,
  Compare,  // the box's CRC-32 of its flash, whole and sector by sector, against the image's
  Checksum, // the HTTP uploads' checksum pass over the image
  Request,  // the HTTP request and the box's answer to it
  Upload,   // the image into the box's memory (or to its HTTP loader)
  RamCheck, // the box's CRC-32 of what it holds in memory
  LockBits, // clearing (and setting again) the lock bits
  Erase,    // the erase of the image area before the copy (or the whole area: Erase)
  Copy,     // the box copies its memory into its flash
  FlashCheck,
  TrailingErase, // the rest of the flash after a JFFS2 image
  BoxWrites,     // the HTTP loader writes its flash and reports
  Download,
  BackupCheck,
  Save,
  Ping,
};

// What was checked, in the order the checks ran.
enum class JobCheck {
  RamCrc,           // the copy in the box's memory against the image (CRC-32)
  FlashCrc,         // the flash against the image (CRC-32)
  FlashNotReadBack, // the model's profile leaves the flash check out
  BoxCheckedUpload, // the HTTP loader checked the upload's CRC-32 and reported it in flash
  BackupCrc,        // the box's CRC-32 of its flash against the downloaded bytes
  BoxAnswered,      // the ping's alive value
};

enum class FailureKind {
  None,
  NoAnswer,    // the box gave no answer
  BoxError,    // the box answered with a failure
  CheckFailed, // a CRC-32 differed
  PortGone,    // the serial port went away
  UserStopped, // Ctrl-C, the window closed, Disconnect
  BadInput,    // the image or the target could not be used
  FileError,   // the backup could not be saved
  Cancelled,   // a question answered No, no file chosen
  Other,
};

// What the box's flash holds now, as far as the job knows.
enum class BoxHolds { NothingWritten, PartlyWritten, Written, WrittenVerified, Erased };

struct JobFacts {
  JobKind job = JobKind::Ping;
  QString model;
  QString file; // the image flashed or the backup's target, if any
  // The CRC-32 (zlib's form, as the record has it) of the image as the job measured and sent
  // it: the file may be replaced under its name meanwhile.
  std::optional<uint32_t> sentCrc32;
  QString sha256;    // of the image as the job measured it, in hexadecimal; empty before that
  int64_t bytes = 0; // flashed, saved or erased
  int64_t milliseconds = 0;
  QList<JobCheck> checks;
  JobStep step = JobStep::None;
  bool succeeded = false;
  FailureKind failure = FailureKind::None;
  QString reason; // the failure as the user was told
  BoxHolds holds = BoxHolds::NothingWritten;
  // The box is in a step that must not be cut (it writes or erases its flash): a stop waits
  // for its end, and is carried out by uncutEnded the moment that step is over.
  bool uncut = false;
  // A flash that sends only the sectors that differ, and the comparison: the image's sectors
  // (0 when the flash was not compared), those written, the image bytes that went over the
  // line, and the sectors found different as flash address ranges (first, last byte).
  int sectorsCompared = 0;
  int sectorsWritten = 0;
  int sectorsDiffering = 0;
  int64_t bytesSent = 0;
  QList<std::pair<uint32_t, uint32_t>> differing;
  bool differs() const { return !differing.isEmpty(); }
  // The comparison ended with its answer "different": the job's failure, yet no fault.
  bool foundDifferent() const {
    return job == JobKind::Verify && differs() && failure == FailureKind::CheckFailed;
  }
  std::function<void()> uncutEnded;
  // The user's stop ended the connection: the steps after it are not run, so the step stays
  // the one it stopped in.
  bool stopped = false;

  // Enters step; a failure from here on is this step's.
  void enter(JobStep next) {
    if (!stopped)
      step = next;
  }
  // The job failed in its current step; the first kind given stays.
  void fail(FailureKind kind) {
    if (failure == FailureKind::None)
      failure = kind;
  }
};

// Marks the box's step as one that must not be cut while the object lives.
class UncutStep {
public:
  UncutStep(JobFacts &facts, JobStep step) : facts(facts) {
    facts.enter(step);
    facts.uncut = true;
  }
  ~UncutStep() {
    facts.uncut = false;
    if (facts.uncutEnded)
      facts.uncutEnded();
  }
  UncutStep(const UncutStep &) = delete;
  UncutStep &operator=(const UncutStep &) = delete;

private:
  JobFacts &facts;
};

} // namespace kelvaup::core
