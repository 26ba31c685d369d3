#pragma once
// The station: a window of its own beside the one-box window, with one row per serial port
// and box after box on every ticked port (app/StationPort), one image or one backup folder for
// all, and a record line per box. A front end of the bench engine (station/BenchEngine), which
// runs the boxes; the window only shows and takes the choices.

#include "platform/PortPlace.h"
#include "station/BenchEngine.h"
#include "station/JobFile.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace kelvaup::station {
class RecordStore;
}

namespace kelvaup::app {

class StationPort;

// What the station takes from the system; tests replace each.
struct StationServices {
  std::function<std::optional<QStringList>()> listSerialPorts;
  // kelvaup-cli's path, or std::nullopt with where it was looked for.
  std::function<std::optional<QString>(QString &lookedIn)> findCli;
  // Where the system says a port sits and what its adapter is.
  std::function<platform::PortPlace(const QString &port)> placeOfPort = platform::PlaceOfPort;
};
StationServices SystemStationServices();

// kelvaup-cli for the window: KELVAUP_CLI, else beside this program (installed), else in the
// build tree's cli/ beside app/.
std::optional<QString> FindCli(QString &lookedIn);

class StationView final : public QWidget, private station::BenchListener {
  Q_OBJECT
public:
  explicit StationView(StationServices services, QWidget *parent = nullptr);
  ~StationView() override;

  // The table's columns.
  enum Column {
    Port,
    Place,
    Model,
    BoxId,
    Phase,
    Progress,
    Speed,
    TimeLeft,
    LastBox,
    Done,
    Failed
  };

  void SetCaptions();
  // Reads the port list again; ticks stay with their ports. Not while the station runs.
  void RefreshPorts();
  void StartClick();
  void StopClick();
  bool running() const;
  // Open job...: the job in path fills the choices, and Start runs it with its pin and models
  // while the choices stay its own. Why it cannot serve (the problem line says it too), or none.
  std::optional<QString> OpenJobFile(const QString &path);
  // Save job...: the choices as a job file at path, which becomes the job opened.
  void SaveJobFile(const QString &path);
  // Lock to this job (the one opened): every choice is the job's, only Start, Stop and the
  // ports' ticks are left; closing the station ends it, and nothing of it is kept.
  void LockToJob();
  // The station opened with a job file: locked to it, or, when it cannot serve, to no job.
  void LockToJobFile(const QString &path);
  bool locked() const { return locked_; }
  // The port of each row, in the table's order.
  const std::vector<std::unique_ptr<StationPort>> &ports() const { return ports_; }

  QRadioButton *FlashChoice;
  QLineEdit *ImagePath;
  QPushButton *ChooseImage;
  QCheckBox *EraseRest;
  QCheckBox *OnlyChanged;
  QRadioButton *VerifyChoice;
  QRadioButton *BackupChoice;
  QLineEdit *BackupFolder;
  QPushButton *ChooseFolder;
  QLabel *Note;
  QLabel *RecordLabel;
  QLineEdit *RecordPath;
  QPushButton *OpenRecord;
  QLabel *CopiesLabel;
  QSpinBox *Copies;
  QLabel *OrderLabel;
  QLineEdit *OrderName;
  QLabel *CopiesDone;
  QTableWidget *Rows;
  QLabel *Problem;
  QPushButton *RefreshButton;
  QPushButton *OpenJob;
  QPushButton *SaveJob;
  QPushButton *LockJob;
  // A locked station's top: the job, its image and pin, and the count of its boxes.
  QLabel *JobHeader;
  QLabel *JobCount;
  QPushButton *StartButton;
  QPushButton *StopButton;

signals:
  // The station was locked (to a job, or to none): the one-box window steps aside.
  void Locked();

private:
  // Locks the station as it is: the choices it shows are its job's from now on.
  void Lock();
  void CreateControls();
  // The choices (ticked ports, job, image, folder, erase-rest, only-changed, record file) between
  // runs, in a
  // store of their own beside the one-box window's (app/Settings).
  void LoadSettings();
  void SaveSettings() const;
  void ShowRow(int row);
  // The chosen job as kelvaup-cli's command: flash, verify or backup.
  QString JobCommand() const;
  void EnableControls();
  // The choices as a job (a comparison is none); jobFile names a job that has no name.
  std::optional<station::ProductionJob> ChosenJob(const QString &jobFile) const;
  // The choices are still the opened job's, which Start then runs pinned.
  bool StillTheJob() const;
  // The job's values in the choices.
  void ShowJob();
  // The boxes done of the boxes to do, beside the field and at a locked station's top.
  void ShowCount(const QString &text);
  // The columns' sizes. The short columns take what their texts need; the phase and the box's
  // identity share what is left, up to their usual widths; the last box's closing line
  // stretches. The window opens wide enough for all of it (Windows' dialog font and the longer
  // languages need more than Linux's English), as far as the screen allows.
  bool eventFilter(QObject *watched, QEvent *event) override;
  int ShortColumnsWidth() const;
  int LeastWidth(int column) const;
  int NeededWidth() const;
  void FitColumns();

  // The engine's reports; port is the index into chosen_.
  void childEvent(int port, const QJsonObject &event) override;
  void portChanged(int port) override;
  void waitingForBox(int, int, bool) override {}
  void boxEnded(int port, const QJsonObject &box, bool notNeeded) override;
  void flashedBefore(int port, const station::BoxRecordLine &earlier) override;
  bool flashAgain(int, const station::BoxRecordLine &) override { return true; }
  void recordProblem(const QString &text) override;
  void finished() override;

  StationServices services_;
  std::vector<std::unique_ptr<StationPort>> ports_;
  std::unique_ptr<station::RecordStore> record_;
  std::unique_ptr<station::BenchEngine> engine_;
  std::vector<int> chosen_;                   // the rows of the engine's ports
  std::optional<station::ProductionJob> job_; // the job opened last
  bool locked_ = false;
};

} // namespace kelvaup::app
