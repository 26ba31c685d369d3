// The window's job buttons and the recovery menu item. The jobs run in the session and reach
// the window through Host; each catches its own failures, so nothing is thrown past these
// handlers.

#include "app/main.h"

#include "core/JobText.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "jobs/SmallJobs.h"
#include "session/BoxSession.h"

#include <QAction>
#include <QProgressBar>
#include <QPushButton>

namespace kelvaup::app {

using core::JobResult;
using core::JobStatus;
using core::LogLine;
using core::StatusAndLog;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using session::BoxJob;

// The flash asks for its image, the backup for its target, in the model's image types; the
// session is given the answer.
std::optional<QString> TForm1::AskFileOf(BoxJob job) {
  const QString &filter = Session->Box.imageFilter;
  if (job == BoxJob::Flash)
    return services.dialogs->chooseOpenFile(filter, Text(Msg::SelectImage));
  if (job == BoxJob::Backup)
    return services.dialogs->chooseSaveFile(filter, Text(Msg::SaveAs));
  if (job == BoxJob::Verify)
    return services.dialogs->chooseOpenFile(filter, Text(Msg::CompareDialogTitle));
  return std::nullopt;
}

JobResult TForm1::RunJob(BoxJob job) {
  const std::map<BoxJob, QPushButton *> buttons{{BoxJob::Ping, Bt_Ping},
                                                {BoxJob::Flash, Bt_Flash},
                                                {BoxJob::Erase, Bt_FlashErase},
                                                {BoxJob::Backup, Bt_Backup},
                                                {BoxJob::SecondStage, Bt_Flash2ndStage}};
  // The comparison has no button: its menu item names it, without the dots and the &.
  const QString name = job == BoxJob::Verify
                           ? Compare1->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."))
                           : buttons.at(job)->text();
  LogLine(*this, FormatText(Text(Msg::JobStarted), {name}));
  const JobResult result = Session->run(job, AskFileOf(job));
  setPanel(2, QString()); // a job that ended early leaves no upload speed behind
  switch (result.status) {
  case JobStatus::Succeeded:
    LogLine(*this, FormatText(Text(Msg::JobSucceeded), {name}));
    break;
  case JobStatus::Failed:
    // A stop the user asked for is no failure; the closing line said what the box holds.
    if (result.facts.failure == core::FailureKind::UserStopped)
      LogLine(*this, FormatText(Text(Msg::JobCancelled), {name}));
    else
      LogLine(*this, FormatText(Text(Msg::JobFailed), {name, result.failure}));
    break;
  case JobStatus::Cancelled:
    LogLine(*this, FormatText(Text(Msg::JobCancelled), {name}));
    break;
  }
  return result;
}

void TForm1::ButtonPingClick() {
  // The wait for the answer shows: a status and a busy bar.
  setStatus(Text(Msg::PingingBox));
  const int min = PB_Progress->minimum(), max = PB_Progress->maximum();
  PB_Progress->setRange(0, 0);
  const JobResult result = RunJob(BoxJob::Ping);
  PB_Progress->setRange(min, max);
  if (result.status == JobStatus::Succeeded)
    setStatus(Text(Msg::PingOk));
  else if (result.code < 0) // no answer at all
    StatusAndLog(*this, Text(Msg::PingNoAnswer));
  else
    setStatus(result.failure);
}

void TForm1::Bt_FlashEraseClick() {
  RunJob(BoxJob::Erase);
}

void TForm1::Bt_FlashClick() {
  RunJob(BoxJob::Flash);
}

void TForm1::Bt_Flash2ndClick() {
  RunJob(BoxJob::SecondStage);
}

void TForm1::Bt_BackupClick() {
  RunJob(BoxJob::Backup);
}

// The button is never shown or enabled.
void TForm1::Bt_FlashBMonClick() {}

void TForm1::OnlyChanged1Click() {
  Session->Box.onlyChanged = OnlyChanged1->isChecked();
}

void TForm1::Compare1Click() {
  RunJob(BoxJob::Verify);
}

void TForm1::KVRecoverbadsectorsClick() {
  const bool checked = jobs::ToggleRecoverBadSectors(*this, Session->Box.recoverBadSectors);
  Session->Box.recoverBadSectors = checked;
  // The item shows the option's state as its check mark.
  KVRecoverbadsectors->setCheckable(true);
  KVRecoverbadsectors->setChecked(checked);
}

} // namespace kelvaup::app
