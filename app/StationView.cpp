#include "app/StationView.h"
#include "app/LineField.h"

#include "app/StationPort.h"
#include "fleet/Database.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "i18n/mylocales.h"
#include "platform/SerialPorts.h"
#include "station/RecordStore.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <tuple>

namespace kelvaup::app {

using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using station::PortState;

namespace {

constexpr int kColumns = StationView::Failed + 1;
// The phase's and the box identity's widths where there is room, and the least any long
// column gets.
constexpr int kPhaseWidth = 340;
constexpr int kBoxIdWidth = 240;
constexpr int kLongColumnLeast = 120;
// The window's usual size.
constexpr int kUsualWidth = 1240;
constexpr int kUsualHeight = 420;

bool IsLongColumn(int column) {
  return column == StationView::Phase || column == StationView::BoxId ||
         column == StationView::LastBox;
}
// How long closing the window waits for each child that was asked to stop: a box writing its
// flash finishes that step first.
constexpr int kStopWaitMs = 120000;
// The children's wait for the first box to be switched on: long, as a bench may stand idle; a
// child that waited in vain is followed by the next one.
constexpr int kSwitchOnWaitS = 3600;
constexpr int kMostCopies = 1000000;
// A locked station shows this much of its image's SHA-256: enough for the eye to match it with
// the published one.
constexpr int kShortSha256 = 12;
// Each box's file in a backup folder, as a job file names it.
constexpr const char *kBackupInFolder = "backup-{port}-{n}.bin";

QString Field(const QJsonObject &event, const char *name) {
  return event.value(QLatin1String(name)).toString();
}

std::optional<qint64> OptionalNumber(const QJsonObject &event, const char *name) {
  const QJsonValue v = event.value(QLatin1String(name));
  return v.isDouble() ? std::optional<qint64>(v.toInteger()) : std::nullopt;
}

template <typename W> W *Named(QWidget *parent, const char *name) {
  auto *w = new W(parent);
  w->setObjectName(QLatin1String(name));
  return w;
}

QString Minutes(qint64 seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// What the system tells of the port's place, the most telling first: the adapter as the
// window's Port box shows it, then where it sits.
QString PlaceText(const platform::PortPlace &place) {
  QStringList parts;
  for (const QString &part :
       {platform::DescriptionAndUsbId(place), QFileInfo(place.socket).fileName(),
        QFileInfo(place.adapter).fileName()})
    if (!part.isEmpty())
      parts << part;
  return parts.join(QStringLiteral("  "));
}

} // namespace

std::optional<QString> FindCli(QString &lookedIn) {
  const QString given = qEnvironmentVariable("KELVAUP_CLI");
  if (!given.isEmpty()) {
    lookedIn = given;
    return QFileInfo(given).isExecutable() ? std::optional<QString>(given) : std::nullopt;
  }
  const QString here = QCoreApplication::applicationDirPath();
  const QStringList folders{here, QDir::cleanPath(here + QStringLiteral("/../cli"))};
  lookedIn = folders.join(QStringLiteral(", "));
  const QString found = QStandardPaths::findExecutable(QStringLiteral("kelvaup-cli"), folders);
  return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
}

StationServices SystemStationServices() {
  return {platform::ListSerialPorts, FindCli, platform::PlaceOfPort};
}

StationView::StationView(StationServices services, QWidget *parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)) {
  setObjectName(QStringLiteral("StationView"));
  CreateControls();
  RecordPath->setText(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                          .filePath(QStringLiteral("station-record.csv")));
  SetCaptions();
  RefreshPorts();
  LoadSettings();
  EnableControls();
  const int available = screen() ? screen()->availableGeometry().width() : kUsualWidth;
  resize(std::min(std::max(kUsualWidth, NeededWidth()), std::max(available, kUsualWidth)),
         kUsualHeight);
}

bool StationView::eventFilter(QObject *watched, QEvent *event) {
  if (watched == Rows->viewport() && event->type() == QEvent::Resize)
    FitColumns();
  return QWidget::eventFilter(watched, event);
}

int StationView::ShortColumnsWidth() const {
  int width = 0;
  for (int column = 0; column < kColumns; ++column)
    if (!IsLongColumn(column))
      width += std::max(Rows->horizontalHeader()->sectionSizeHint(column),
                        // public on the item view, where the table's is protected
                        static_cast<const QAbstractItemView *>(Rows)->sizeHintForColumn(column));
  return width;
}

int StationView::LeastWidth(int column) const {
  return std::max(kLongColumnLeast, Rows->horizontalHeader()->sectionSizeHint(column));
}

int StationView::NeededWidth() const {
  const QMargins margins = layout()->contentsMargins();
  return ShortColumnsWidth() + LeastWidth(Phase) + LeastWidth(BoxId) + LeastWidth(LastBox) +
         2 * Rows->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
         margins.left() + margins.right();
}

void StationView::FitColumns() {
  const int room = Rows->viewport()->width() - ShortColumnsWidth() - LeastWidth(LastBox);
  const int phase = std::max(
      LeastWidth(Phase), std::min(kPhaseWidth, room * kPhaseWidth / (kPhaseWidth + kBoxIdWidth)));
  const int boxId = std::max(LeastWidth(BoxId), std::min(kBoxIdWidth, room - phase));
  Rows->setColumnWidth(Phase, phase);
  Rows->setColumnWidth(BoxId, boxId);
}

StationView::~StationView() {
  SaveSettings();
  // Every box is asked to stop first, so none is cut while it writes its flash.
  if (engine_) {
    engine_->stop();
    engine_->finish(kStopWaitMs);
  }
}

void StationView::CreateControls() {
  FlashChoice = Named<QRadioButton>(this, "FlashChoice");
  FlashChoice->setChecked(true);
  ImagePath = Named<LineField>(this, "ImagePath");
  ChooseImage = Named<QPushButton>(this, "ChooseImage");
  EraseRest = Named<QCheckBox>(this, "EraseRest");
  OnlyChanged = Named<QCheckBox>(this, "OnlyChanged");
  VerifyChoice = Named<QRadioButton>(this, "VerifyChoice");
  BackupChoice = Named<QRadioButton>(this, "BackupChoice");
  BackupFolder = Named<LineField>(this, "BackupFolder");
  ChooseFolder = Named<QPushButton>(this, "ChooseFolder");
  Note = Named<QLabel>(this, "Note");
  Note->setWordWrap(true);
  RecordLabel = Named<QLabel>(this, "RecordLabel");
  RecordPath = Named<LineField>(this, "RecordPath");
  OpenRecord = Named<QPushButton>(this, "OpenRecord");
  CopiesLabel = Named<QLabel>(this, "CopiesLabel");
  Copies = Named<QSpinBox>(this, "Copies");
  Copies->setRange(0, kMostCopies);
  OrderLabel = Named<QLabel>(this, "OrderLabel");
  OrderName = Named<LineField>(this, "OrderName");
  CopiesDone = Named<QLabel>(this, "CopiesDone");
  Rows = Named<QTableWidget>(this, "Rows");
  Rows->setColumnCount(kColumns);
  Rows->verticalHeader()->setVisible(false);
  Rows->setSelectionMode(QAbstractItemView::NoSelection);
  Rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Rows->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The phase and the closing line are long texts: they get the room, the rest what it needs.
  Rows->horizontalHeader()->setSectionResizeMode(Phase, QHeaderView::Interactive);
  Rows->horizontalHeader()->setSectionResizeMode(LastBox, QHeaderView::Stretch);
  Rows->setColumnWidth(Phase, kPhaseWidth);
  // The MAC and, for a box flashed before, when and with which file: cut to the column, the
  // tool tip has it all.
  Rows->horizontalHeader()->setSectionResizeMode(BoxId, QHeaderView::Interactive);
  Rows->setColumnWidth(BoxId, kBoxIdWidth);
  Rows->setWordWrap(false);
  Problem = Named<QLabel>(this, "Problem");
  Problem->setWordWrap(true);
  RefreshButton = Named<QPushButton>(this, "RefreshButton");
  StartButton = Named<QPushButton>(this, "StartButton");
  StopButton = Named<QPushButton>(this, "StopButton");
  OpenJob = Named<QPushButton>(this, "OpenJob");
  SaveJob = Named<QPushButton>(this, "SaveJob");
  LockJob = Named<QPushButton>(this, "LockJob");
  JobHeader = Named<QLabel>(this, "JobHeader");
  JobHeader->setWordWrap(true);
  QFont bold = JobHeader->font();
  bold.setBold(true);
  JobHeader->setFont(bold);
  JobCount = Named<QLabel>(this, "JobCount");
  JobCount->setFont(bold);
  JobHeader->hide();
  JobCount->hide();

  auto *choices = new QGridLayout;
  choices->addWidget(FlashChoice, 0, 0);
  choices->addWidget(ImagePath, 0, 1);
  choices->addWidget(ChooseImage, 0, 2);
  auto *ticks = new QHBoxLayout;
  ticks->addWidget(EraseRest);
  ticks->addWidget(OnlyChanged);
  ticks->addStretch();
  choices->addLayout(ticks, 1, 1);
  // The comparison takes the image above.
  choices->addWidget(VerifyChoice, 2, 0, 1, 2);
  choices->addWidget(BackupChoice, 3, 0);
  choices->addWidget(BackupFolder, 3, 1);
  choices->addWidget(ChooseFolder, 3, 2);
  choices->addWidget(RecordLabel, 4, 0);
  choices->addWidget(RecordPath, 4, 1);
  choices->addWidget(OpenRecord, 4, 2);
  choices->addWidget(CopiesLabel, 5, 0);
  auto *copies = new QHBoxLayout;
  copies->addWidget(Copies);
  copies->addWidget(OrderLabel);
  copies->addWidget(OrderName);
  copies->addWidget(CopiesDone, 1);
  choices->addLayout(copies, 5, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(RefreshButton);
  buttons->addWidget(OpenJob);
  buttons->addWidget(SaveJob);
  buttons->addWidget(LockJob);
  buttons->addStretch();
  buttons->addWidget(StartButton);
  buttons->addWidget(StopButton);
  auto *all = new QVBoxLayout(this);
  all->addWidget(JobHeader);
  all->addWidget(JobCount);
  all->addLayout(choices);
  all->addWidget(Note);
  all->addWidget(Rows, 1);
  all->addWidget(Problem);
  all->addLayout(buttons);
  Rows->viewport()->installEventFilter(this);
  // A short column's texts changed its width: the long ones follow.
  connect(Rows->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
    if (!IsLongColumn(column))
      FitColumns();
  });

  connect(ChooseImage, &QPushButton::clicked, this, [this] {
    const QString file =
        QFileDialog::getOpenFileName(this, Text(Msg::StationFlash), ImagePath->text());
    if (!file.isEmpty())
      ImagePath->setText(file);
  });
  connect(ChooseFolder, &QPushButton::clicked, this, [this] {
    const QString folder =
        QFileDialog::getExistingDirectory(this, Text(Msg::StationBackup), BackupFolder->text());
    if (!folder.isEmpty())
      BackupFolder->setText(folder);
  });
  connect(OpenRecord, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(RecordPath->text())); });
  connect(RefreshButton, &QPushButton::clicked, this, &StationView::RefreshPorts);
  connect(OpenJob, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, Text(Msg::StationOpenJob), {},
                                                      Text(Msg::StationJobFiles));
    if (!file.isEmpty())
      OpenJobFile(file);
  });
  connect(SaveJob, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getSaveFileName(this, Text(Msg::StationSaveJob), {},
                                                      Text(Msg::StationJobFiles));
    // Not every system's dialog adds the filter's suffix.
    if (!file.isEmpty())
      SaveJobFile(QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".json") : file);
  });
  connect(LockJob, &QPushButton::clicked, this, &StationView::LockToJob);
  connect(StartButton, &QPushButton::clicked, this, &StationView::StartClick);
  connect(StopButton, &QPushButton::clicked, this, &StationView::StopClick);
  for (QRadioButton *choice : {FlashChoice, VerifyChoice})
    connect(choice, &QRadioButton::toggled, this, &StationView::EnableControls);
}

void StationView::SetCaptions() {
  setWindowTitle(Text(Msg::StationCaption));
  FlashChoice->setText(Text(Msg::StationFlash));
  BackupChoice->setText(Text(Msg::StationBackup));
  ChooseImage->setText(Text(Msg::StationChoose));
  ChooseFolder->setText(Text(Msg::StationChoose));
  EraseRest->setText(Text(Msg::StationEraseRest));
  OnlyChanged->setText(Text(Msg::MenuOnlyChanged));
  VerifyChoice->setText(Text(Msg::StationCompare));
  Note->setText(Text(Msg::StationNoQuestions));
  RecordLabel->setText(Text(Msg::StationRecord));
  OpenRecord->setText(Text(Msg::StationOpenRecord));
  CopiesLabel->setText(Text(Msg::StationCopies));
  OrderLabel->setText(Text(Msg::StationOrder));
  RefreshButton->setText(Text(Msg::StationRefresh));
  OpenJob->setText(Text(Msg::StationOpenJob));
  SaveJob->setText(Text(Msg::StationSaveJob));
  LockJob->setText(Text(Msg::StationLockJob));
  if (locked_)
    Note->setText(Text(Msg::StationOperatorNote));
  if (locked_ && job_)
    JobHeader->setText(
        job_->job == station::ProductionKind::Flash
            ? FormatText(Text(Msg::StationJobFlash),
                         {job_->name, QDir::toNativeSeparators(job_->image),
                          QString::fromLatin1(job_->sha256->toHex().left(kShortSha256))})
            : FormatText(Text(Msg::StationJobBackup),
                         {job_->name, QDir::toNativeSeparators(job_->image)}));
  StartButton->setText(Text(Msg::StationStart));
  StopButton->setText(Text(Msg::StationStop));
  Rows->setHorizontalHeaderLabels(Text(Msg::StationColumns).split(QLatin1Char('|')));
}

bool StationView::running() const {
  return std::any_of(ports_.begin(), ports_.end(),
                     [](const auto &port) { return port->running(); });
}

void StationView::RefreshPorts() {
  if (running())
    return;
  const std::optional<QStringList> listed = services_.listSerialPorts();
  if (!listed)
    return; // the list as it was is the best there is
  QStringList ticked;
  for (int row = 0; row < Rows->rowCount(); ++row)
    if (Rows->item(row, Port)->checkState() == Qt::Checked)
      ticked << Rows->item(row, Port)->text();
  ports_.clear();
  Rows->setRowCount(0);
  Rows->setRowCount(int(listed->size()));
  for (int row = 0; row < listed->size(); ++row) {
    const QString &listedPort = (*listed)[row];
    ports_.push_back(std::make_unique<StationPort>(listedPort, services_.placeOfPort(listedPort)));
    const StationPort *port = ports_.back().get();
    for (int column = 0; column < kColumns; ++column)
      if (column != Progress)
        Rows->setItem(row, column, new QTableWidgetItem);
    QTableWidgetItem *name = Rows->item(row, Port);
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    name->setCheckState(ticked.contains(port->port) ? Qt::Checked : Qt::Unchecked);
    auto *bar = new QProgressBar;
    bar->setTextVisible(false);
    Rows->setCellWidget(row, Progress, bar);
    ShowRow(row);
  }
}

void StationView::ShowRow(int row) {
  const StationPort &port = *ports_[size_t(row)];
  Rows->item(row, Port)->setText(port.port);
  Rows->item(row, Place)->setText(PlaceText(port.place));
  Rows->item(row, Place)
      ->setToolTip(
          QStringList{port.place.socket, port.place.adapter}.join(QLatin1Char('\n')).trimmed());
  Rows->item(row, Model)->setText(port.model);
  // A box flashed before is flashed again all the same; its row says so until the next box.
  QTableWidgetItem *box = Rows->item(row, BoxId);
  box->setText(port.flashedBefore.isEmpty()
                   ? port.boxId
                   : port.boxId + QStringLiteral("  ") + port.flashedBefore);
  box->setToolTip(box->text());
  box->setBackground(port.flashedBefore.isEmpty() ? QBrush() : QBrush(QColor(255, 214, 102)));
  box->setForeground(port.flashedBefore.isEmpty() ? QBrush() : QBrush(Qt::black));
  Rows->item(row, Phase)->setText(port.phase);
  auto *bar = static_cast<QProgressBar *>(Rows->cellWidget(row, Progress));
  // Byte counts above what the bar holds are shown in kilobytes.
  const int scale = port.total > 0x7FFFFFFF ? 1024 : 1;
  bar->setRange(0, int(std::max<qint64>(port.total / scale, 1)));
  bar->setValue(int(std::min(port.done, port.total) / scale));
  Rows->item(row, Speed)
      ->setText(port.bytesPerSecond
                    ? FormatText(Text(Msg::StationSpeed), {qulonglong(*port.bytesPerSecond / 1024)})
                    : QString());
  Rows->item(row, TimeLeft)->setText(port.secondsLeft ? Minutes(*port.secondsLeft) : QString());
  Rows->item(row, LastBox)->setText(port.closingLine);
  Rows->item(row, LastBox)->setToolTip(port.closingLine);
  // A comparison's row: the boxes that hold the image and those that differ.
  Rows->item(row, Done)->setText(
      port.boxesDiffering
          ? FormatText(Text(Msg::StationHoldsDiffers), {port.boxesDone, *port.boxesDiffering})
          : QString::number(port.boxesDone));
  Rows->item(row, Failed)->setText(QString::number(port.boxesFailed));
}

QString StationView::JobCommand() const {
  return VerifyChoice->isChecked()   ? QStringLiteral("verify")
         : BackupChoice->isChecked() ? QStringLiteral("backup")
                                     : QStringLiteral("flash");
}

void StationView::EnableControls() {
  const bool busy = running();
  // Locked, every choice is the job's; which ports have a box stays the operator's.
  const bool open = !busy && !locked_;
  const bool flash = FlashChoice->isChecked(), verify = VerifyChoice->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{FlashChoice, VerifyChoice, BackupChoice,
                                                     RecordPath, OpenJob, SaveJob})
    w->setEnabled(open);
  OpenRecord->setEnabled(!locked_); // the record may be looked at while the boxes run
  RefreshButton->setEnabled(!busy);
  StartButton->setEnabled(!busy && (!locked_ || job_));
  LockJob->setEnabled(open && job_);
  for (QWidget *w : std::initializer_list<QWidget *>{EraseRest, OnlyChanged})
    w->setEnabled(open && flash);
  for (QWidget *w : std::initializer_list<QWidget *>{ImagePath, ChooseImage})
    w->setEnabled(open && (flash || verify));
  for (QWidget *w : std::initializer_list<QWidget *>{BackupFolder, ChooseFolder})
    w->setEnabled(open && !flash && !verify);
  // A comparison makes no copies: every box switched on is compared.
  Copies->setEnabled(open && !verify);
  OrderName->setEnabled(open && flash); // an order is of boxes flashed
  StopButton->setEnabled(busy);
  for (int row = 0; row < Rows->rowCount(); ++row)
    Rows->item(row, Port)->setFlags(busy ? Qt::ItemIsEnabled
                                         : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
}

void StationView::StartClick() {
  if (running() || (locked_ && !job_))
    return;
  Problem->clear();
  // A choice changed since the job was opened: the choices run as they stand, unpinned. (A
  // locked station's choices are its job's.)
  if (!locked_ && job_ && !StillTheJob()) {
    job_.reset();
    EnableControls();
  }
  const QString command = JobCommand();
  const bool backup = command == QLatin1String("backup");
  const bool flash = command == QLatin1String("flash");
  ShowCount({});
  const QString image = ImagePath->text(), folder = BackupFolder->text();
  const QString recordPath = RecordPath->text();
  std::vector<int> chosen;
  for (int row = 0; row < Rows->rowCount(); ++row)
    if (Rows->item(row, Port)->checkState() == Qt::Checked)
      chosen.push_back(row);
  // A backup goes into a folder, or, as a job file names it, to a file per box whose name the
  // child makes out.
  const bool intoFolder = QFileInfo(folder).isDir();
  const bool given = backup ? intoFolder || (!folder.isEmpty() &&
                                             QFileInfo(QFileInfo(folder).absolutePath()).isDir())
                            : QFileInfo(image).isFile();
  if (chosen.empty() || !given || recordPath.isEmpty()) {
    Problem->setText(Text(Msg::StationNotReady));
    return;
  }
  QString lookedIn;
  const std::optional<QString> cli = services_.findCli(lookedIn);
  if (!cli) {
    Problem->setText(FormatText(Text(Msg::StationNoCli), {lookedIn}));
    return;
  }
  SaveSettings();
  // The record (a file, or a line of benches' database) is checked, and read, before any port
  // opens.
  // Boxes to do with an order's name: the order the benches of the line share, counted there.
  std::optional<station::OrderGiven> order;
  if (flash && Copies->value() > 0 && !OrderName->text().isEmpty())
    order = station::OrderGiven{OrderName->text(), image, Copies->value()};
  station::StoreChoice chosenStore = station::RecordStoreOf(recordPath, {}, order);
  if (!chosenStore.store) {
    Problem->setText(chosenStore.problem);
    return;
  }
  std::unique_ptr<station::RecordStore> record = std::move(chosenStore.store);
  if (!fleet::NamesDatabase(recordPath))
    QDir().mkpath(QFileInfo(recordPath).absolutePath());
  if (const std::optional<QString> problem = record->open()) {
    Problem->setText(*problem);
    return;
  }
  // Nobody is asked: a child's questions stay unanswered, the rest of the flash is erased and
  // only the differing sectors are sent as ticked, and a box flashed before is flashed again and
  // marked.
  station::BenchRun run;
  for (const int row : chosen)
    run.ports.push_back({ports_[size_t(row)]->port, {}});
  run.job.command = command;
  (backup && intoFolder ? run.job.backupFolder : run.job.file) = backup ? folder : image;
  // The children speak the window's language (none set: English).
  if (const QString language = i18n::Locales[i18n::LanguageIndex][0]; !language.isEmpty())
    run.job.options << QStringLiteral("--lang") << language;
  if (flash) {
    run.job.options << QStringLiteral("--erase-rest")
                    << (EraseRest->isChecked() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (OnlyChanged->isChecked())
      run.job.options << QStringLiteral("--only-changed");
  }
  // The job's pin and models hold on every box: each child checks them again.
  if (job_ && job_->sha256)
    run.job.options << QStringLiteral("--sha256") << QString::fromLatin1(job_->sha256->toHex());
  if (job_ && !job_->models.isEmpty())
    run.job.options << QStringLiteral("--models") << job_->models.join(QLatin1Char(','));
  run.options.cli = *cli;
  run.options.copies = order || command == QLatin1String("verify") ? 0 : Copies->value();
  run.options.switchOnWaitS = kSwitchOnWaitS;
  run.options.waitAgain = true;
  run.options.flashedBefore = station::FlashedBeforeRule::FlashAndMark;
  for (const int row : chosen) {
    StationPort &port = *ports_[size_t(row)];
    port.running_ = true;
    port.awaitingNext_ = false;
    port.closingLine.clear();
    port.boxesDiffering.reset();
  }
  chosen_ = chosen;
  if (run.options.copies > 0)
    ShowCount(FormatText(Text(Msg::CopiesCount), {0, run.options.copies}));
  engine_.reset();
  record_ = std::move(record);
  station::BenchListener &listener = *this;
  engine_ = std::make_unique<station::BenchEngine>(std::move(run), record_.get(), listener);
  engine_->start();
  EnableControls();
}

void StationView::StopClick() {
  if (engine_)
    engine_->stop();
}

void StationView::childEvent(int index, const QJsonObject &event) {
  const int row = chosen_[size_t(index)];
  StationPort &port = *ports_[size_t(row)];
  const QString kind = Field(event, "event");
  if (kind == QLatin1String("model")) {
    port.awaitingNext_ = false;
    port.model = Field(event, "model");
    port.boxId.clear();
    port.flashedBefore.clear();
  } else if (kind == QLatin1String("box-id")) {
    port.boxId = Field(event, "box_id");
  } else if (kind == QLatin1String("status")) {
    // Until the next box speaks, the row keeps telling the user to connect it.
    if (!port.awaitingNext_)
      port.phase = Field(event, "text");
  } else if (kind == QLatin1String("progress")) {
    port.done = event.value(QStringLiteral("done")).toInteger();
    port.total = event.value(QStringLiteral("total")).toInteger();
    port.bytesPerSecond = OptionalNumber(event, "bytes_per_second");
    port.secondsLeft = OptionalNumber(event, "seconds_left");
  } else {
    return;
  }
  ShowRow(row);
}

void StationView::portChanged(int index) {
  const int row = chosen_[size_t(index)];
  StationPort &port = *ports_[size_t(row)];
  const station::PortView &view = engine_->ports()[size_t(index)];
  switch (view.state) {
  case PortState::WaitingForBox:
    port.done = port.total = 0;
    port.bytesPerSecond.reset();
    port.secondsLeft.reset();
    // After a box, the row tells the user to swap in the next one (or the same again).
    port.awaitingNext_ = view.n > 1 || view.sameBoxAgain;
    if (port.awaitingNext_)
      port.phase = view.sameBoxAgain ? FormatText(Text(Msg::SwitchSameBoxAgain), {view.n})
                                     : Text(Msg::NextBoxPlease);
    break;
  case PortState::BoxUnderWay:
    break;
  case PortState::Stopping:
    port.awaitingNext_ = false;
    port.phase = Text(Msg::StationStopping);
    break;
  case PortState::CannotServe:
    port.phase = FormatText(Text(Msg::StoppedNoJob), {view.reason});
    break;
  case PortState::WaitingForClaim:
    port.awaitingNext_ = false;
    port.phase = view.reason;
    break;
  case PortState::Stopped:
  case PortState::Done:
    port.awaitingNext_ = false;
    port.phase = Text(Msg::StationStopped);
    break;
  }
  port.running_ = view.state != PortState::Stopped && view.state != PortState::Done &&
                  view.state != PortState::CannotServe;
  ShowRow(row);
}

void StationView::boxEnded(int index, const QJsonObject &box, bool) {
  const int row = chosen_[size_t(index)];
  StationPort &port = *ports_[size_t(row)];
  const station::PortView &view = engine_->ports()[size_t(index)];
  port.boxesDone = view.done;
  port.boxesFailed = view.failed;
  if (engine_->run().job.command == QLatin1String("verify"))
    port.boxesDiffering = view.differs;
  port.closingLine = view.closingLine; // the closing line, or the failure where no job ran
  if (box.contains(QStringLiteral("order_count")))
    ShowCount(box.value(QStringLiteral("order_count")).toString());
  else if (box.contains(QStringLiteral("copies_done")))
    ShowCount(FormatText(Text(Msg::CopiesCount), {box.value(QStringLiteral("copies_done")).toInt(),
                                                  engine_->run().options.copies}));
  ShowRow(row);
}

void StationView::flashedBefore(int index, const station::BoxRecordLine &earlier) {
  const int row = chosen_[size_t(index)];
  // Flashed all the same (nobody is asked), but the row names it.
  ports_[size_t(row)]->flashedBefore = FormatText(
      Text(Msg::StationFlashedBefore),
      {earlier.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), earlier.image});
  ShowRow(row);
}

void StationView::recordProblem(const QString &text) {
  Problem->setText(text);
}

void StationView::finished() {
  EnableControls();
}

std::optional<station::ProductionJob> StationView::ChosenJob(const QString &jobFile) const {
  if (VerifyChoice->isChecked())
    return std::nullopt;
  station::ProductionJob job;
  const bool flash = FlashChoice->isChecked();
  job.job = flash ? station::ProductionKind::Flash : station::ProductionKind::Backup;
  const QString folder = BackupFolder->text();
  job.image = flash                       ? ImagePath->text()
              : QFileInfo(folder).isDir() ? QDir(folder).filePath(QLatin1String(kBackupInFolder))
                                          : folder;
  job.eraseRest = flash && EraseRest->isChecked();
  job.onlyChanged = flash && OnlyChanged->isChecked();
  job.copies = Copies->value();
  job.record = RecordPath->text();
  if (job_) {
    job.name = job_->name;
    job.models = job_->models;
    // The pin goes with the image it was made for.
    if (job_->job == job.job && job_->image == job.image)
      job.sha256 = job_->sha256;
  }
  if (station::NamesOrder(job) && !OrderName->text().isEmpty())
    job.name = OrderName->text();
  if (job.name.isEmpty())
    job.name = QFileInfo(jobFile).completeBaseName();
  return job;
}

bool StationView::StillTheJob() const {
  const std::optional<station::ProductionJob> chosen = ChosenJob({});
  const auto facts = [](const station::ProductionJob &job) {
    return std::tie(job.job, job.image, job.eraseRest, job.onlyChanged, job.copies, job.record);
  };
  return job_ && chosen && facts(*chosen) == facts(*job_) &&
         (!station::NamesOrder(*job_) || OrderName->text() == job_->name);
}

void StationView::ShowJob() {
  station::ProductionJob &job = *job_;
  const bool flash = job.job == station::ProductionKind::Flash;
  (flash ? FlashChoice : BackupChoice)->setChecked(true);
  if (flash) {
    ImagePath->setText(job.image);
    EraseRest->setChecked(job.eraseRest);
    OnlyChanged->setChecked(job.onlyChanged);
  } else {
    BackupFolder->setText(job.image);
  }
  Copies->setValue(job.copies);
  // A job without a record is recorded where the station records.
  if (job.record.isEmpty())
    job.record = RecordPath->text();
  RecordPath->setText(job.record);
  OrderName->setText(station::NamesOrder(job) ? job.name : QString());
}

void StationView::ShowCount(const QString &text) {
  CopiesDone->setText(text);
  JobCount->setText(text);
}

std::optional<QString> StationView::OpenJobFile(const QString &path) {
  if (running() || locked_)
    return std::nullopt;
  std::variant<station::ProductionJob, QString> read = station::ReadJobFile(path);
  if (const auto *problem = std::get_if<QString>(&read)) {
    Problem->setText(FormatText(Text(Msg::StationJobRefused), {*problem}));
    return *problem;
  }
  job_ = std::move(std::get<station::ProductionJob>(read));
  ShowJob();
  Problem->clear();
  EnableControls();
  return std::nullopt;
}

void StationView::SaveJobFile(const QString &path) {
  if (running() || locked_)
    return;
  const std::optional<station::ProductionJob> job = ChosenJob(path);
  if (!job) {
    Problem->setText(Text(Msg::StationJobOfVerify));
    return;
  }
  std::variant<station::ProductionJob, QString> saved = station::WriteJobFile(path, *job);
  if (const auto *problem = std::get_if<QString>(&saved)) {
    Problem->setText(FormatText(Text(Msg::StationJobNotSaved), {*problem}));
    return;
  }
  // What was written, pinned, is the job that Lock to this job takes.
  job_ = std::move(std::get<station::ProductionJob>(saved));
  Problem->setText(FormatText(Text(Msg::StationJobSaved), {QDir::toNativeSeparators(path)}));
  EnableControls();
}

void StationView::LockToJob() {
  if (!job_ || running() || locked_)
    return;
  ShowJob();
  Problem->clear();
  ShowCount(job_->copies > 0 && !station::NamesOrder(*job_)
                ? FormatText(Text(Msg::CopiesCount), {0, job_->copies})
                : QString());
  JobHeader->show();
  JobCount->show();
  Lock();
}

void StationView::Lock() {
  locked_ = true;
  // Left by closing: a station opened afterwards is the one the saved choices make.
  setAttribute(Qt::WA_DeleteOnClose);
  SetCaptions();
  EnableControls();
  emit Locked();
}

void StationView::LockToJobFile(const QString &path) {
  if (running() || locked_)
    return;
  if (const std::optional<QString> problem = OpenJobFile(path)) {
    job_.reset();
    Problem->setText(FormatText(Text(Msg::StationLockedToNone), {*problem}));
    Lock();
    return;
  }
  LockToJob();
}

} // namespace kelvaup::app
