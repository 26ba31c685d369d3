#include "app/main.h"

#include "app/ElidedLabel.h"
#include "app/PortBox.h"
#include "app/StationView.h"
#include "app/Version.h"
#include "core/ClosingLine.h"
#include "core/JobText.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "i18n/mylocales.h"
#include "net/UdpSockUtil.h"
#include "platform/ComPort.h"
#include "platform/NetworkAddressing.h"
#include "platform/SerialPorts.h"
#include "session/BoxSession.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace kelvaup::app {

using core::GivenAddress;
using core::MessageKind;
using core::NetworkChoice;
using core::Question;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using platform::DeriveBoxAddress;
using platform::ListLocalAddresses;
using platform::ListSerialPorts;

FormServices SystemServices() {
  // The dialogs need the window as their parent, and it does not exist yet, so null asks the
  // constructor to create them.
  return {nullptr, ListSerialPorts, ListLocalAddresses};
}

TForm1::TForm1(FormServices services) : services(std::move(services)), Speed(this->services.now) {
  if (!this->services.dialogs)
    this->services.dialogs = std::make_unique<Dialogs>(this);
  CreateControls();
  Session = std::make_unique<session::BoxSession>(*this);
  ComPort = &Session->ComPort;
  UdpSock = &Session->UdpSock;
  TCP1 = &Session->TCP1;
  ConnectHandlers();
  FormCreate();
}

TForm1::~TForm1() {
  // Runs while the child widgets still exist, which SaveSettings needs to read their values.
  FormDestroy();
}

void TForm1::ConnectHandlers() {
  connect(Bt_StartStop, &QPushButton::clicked, this, &TForm1::Bt_StartStopClick);
  connect(Bt_Ping, &QPushButton::clicked, this, &TForm1::ButtonPingClick);
  connect(Bt_FlashErase, &QPushButton::clicked, this, &TForm1::Bt_FlashEraseClick);
  connect(Bt_Flash, &QPushButton::clicked, this, &TForm1::Bt_FlashClick);
  connect(Bt_Flash2ndStage, &QPushButton::clicked, this, &TForm1::Bt_Flash2ndClick);
  connect(Bt_Backup, &QPushButton::clicked, this, &TForm1::Bt_BackupClick);
  connect(Bt_FlashBMon, &QPushButton::clicked, this, &TForm1::Bt_FlashBMonClick);
  connect(Bt_Exit, &QPushButton::clicked, this, &TForm1::Bt_ExitClick);
  connect(Exit1, &QAction::triggered, this, &TForm1::Bt_ExitClick);
  connect(CB_UseNet, &QCheckBox::clicked, this, &TForm1::Cb_UseNetClick);
  connect(CBox_IPs, &QComboBox::activated, this, &TForm1::CBox_IPsSelect);
  connect(English1, &QAction::triggered, this, &TForm1::English1Click);
  connect(German1, &QAction::triggered, this, &TForm1::German1Click);
  connect(Norwegian1, &QAction::triggered, this, &TForm1::Norwegian1Click);
  connect(Turkish1, &QAction::triggered, this, &TForm1::Turkish1Click);
  connect(Spanish1, &QAction::triggered, this, &TForm1::Spanish1Click);
  connect(Portugese1, &QAction::triggered, this, &TForm1::Portugese1Click);
  connect(KVRecoverbadsectors, &QAction::triggered, this, &TForm1::KVRecoverbadsectorsClick);
  connect(Station1, &QAction::triggered, this, &TForm1::Station1Click);
  connect(OnlyChanged1, &QAction::triggered, this, &TForm1::OnlyChanged1Click);
  connect(Compare1, &QAction::triggered, this, &TForm1::Compare1Click);
  connect(PowerOnTicker, &QTimer::timeout, this, &TForm1::ShowPowerOnWait);
  connect(LogDetailItems, &QActionGroup::triggered, this,
          [this](QAction *item) { SetLogDetail(item->data().toInt()); });
}

void TForm1::FormCreate() {
  // The window stays hidden until the end of start-up.
  i18n::InitLocales();
  SetLogDetail(0);
  if (!CreateComPort()) {
    Tag = kAbortedTag;
    services.dialogs->message(QStringLiteral("ERROR: can't find any COM ports - aborting!"),
                              MessageKind::Error);
    terminating = true;
    QCoreApplication::quit();
    return;
  }
  LoadSettings();
  QtTexts.use(i18n::LanguageIndex);
  SetCaptions();
  setWindowTitle(QStringLiteral(KELVAUP_PRODUCT_NAME " V" KELVAUP_FILE_VERSION));
  ChoosePcAddress();
  Cb_UseNetClick();
  Memo->clear();
  showNormal();
  Bt_StartStop->setFocus();
}

void TForm1::FormDestroy() {
  if (Tag != kAbortedTag)
    SaveSettings();
  // Its boxes are stopped at their safe points before the window goes, which nothing follows.
  if (Station)
    Station->disconnect(this);
  delete Station;
  Station = nullptr;
  // Ended while the window and its session are whole: the session's own end would report to a
  // window whose session is already gone.
  if (Session->connected())
    Session->Disconnect();
  Session.reset();
  ComPort = nullptr;
  UdpSock = nullptr;
  TCP1 = nullptr;
}

bool TForm1::CreateComPort() {
  const std::optional<QStringList> ports = services.listSerialPorts();
  if (!ports)
    return false;
  ComComboBox1->setPorts(*ports);
  return true;
}

void TForm1::RefreshPorts() {
  const std::optional<QStringList> ports = services.listSerialPorts();
  if (!ports)
    return; // the list as it was is the best there is
  ComComboBox1->setPorts(*ports);
}

void TForm1::SetLogDetail(int level) {
  LogLevel = level;
  Session->setLogLevel(level);
  // setChecked does not emit triggered, so ticking the items here does not call SetLogDetail
  // again.
  for (QAction *item : LogDetailItems->actions())
    item->setChecked(item->data().toInt() == level);
}

void TForm1::ChoosePcAddress() {
  CBox_IPs->clear();
  CBox_IPs->addItems(services.listLocalAddresses());
  NetworkAvailable = CBox_IPs->count() > 0;
  if (!NetworkAvailable)
    return;
  CBox_IPs->setCurrentIndex(0);
  // Nothing was stored, so the first local address is taken, and CBox_IPsSelect derives the box
  // address from it too, replacing one that was loaded.
  if (PcIP->text().isEmpty()) {
    CBox_IPsSelect();
    return;
  }
  // A stored address that is no longer the PC's stays in the edit; Connect then refuses it.
  const int stored = CBox_IPs->findText(PcIP->text(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (stored >= 0)
    CBox_IPs->setCurrentIndex(stored);
}

void TForm1::CBox_IPsSelect() {
  PcIP->setText(CBox_IPs->currentText());
  // A failed derivation leaves BoxIP with its old text while PcIP already shows the new address.
  // The exception is caught because it must not leave a slot.
  try {
    BoxIP->setText(DeriveBoxAddress(PcIP->text()));
  } catch (const std::exception &e) {
    message(QString::fromStdString(e.what()), MessageKind::Error);
  }
}

void TForm1::MakeStation() {
  Station = new StationView({services.listSerialPorts, FindCli}, this);
  // While a station is locked to a job the one-box window is out of the operator's reach; it
  // comes back when the station closes, or, started locked, the program ends with it.
  connect(Station, &StationView::Locked, this, [this] {
    stationLocked = true;
    hide();
  });
  connect(Station, &QObject::destroyed, this, [this] {
    if (!std::exchange(stationLocked, false))
      return;
    if (startedLocked)
      Bt_ExitClick();
    else
      showNormal();
  });
}

void TForm1::Station1Click() {
  if (!Station)
    MakeStation();
  Station->show();
  Station->raise();
  Station->activateWindow();
}

void TForm1::FollowCommandLine(const QStringList &options) {
  bool station = false;
  std::optional<QString> job;
  const QString jobOption = QStringLiteral("--job");
  for (qsizetype i = 0; i < options.size(); ++i) {
    const QString &option = options[i];
    if (option == QLatin1String("--station") && !station)
      station = true;
    else if (option == jobOption && !job && i + 1 < options.size())
      job = options[++i];
    else if (option.startsWith(jobOption + QLatin1Char('=')) && !job)
      job = option.mid(jobOption.size() + 1);
    else
      return; // not the program's: the window as it starts
  }
  if (!station)
    return;
  if (job) {
    // A station of its own for the job, whatever was open before.
    delete Station;
    MakeStation();
    startedLocked = true;
    Station->LockToJobFile(QFileInfo(*job).absoluteFilePath());
  }
  Station1Click();
}

void TForm1::Bt_ExitClick() {
  // Set before shutDown(), so whatever runs during the shutdown already finds it true.
  terminating = true;
  Session->shutDown();
  QCoreApplication::quit();
  QCoreApplication::processEvents();
}

void TForm1::closeEvent(QCloseEvent *event) {
  // Closing stops a running job: the user hears first what the box's flash then holds.
  if (Session->jobRunning() && !closeAfterStop) {
    const QString question =
        FormatText(Text(Msg::CloseDuringJob), {core::HoldsText(Session->holds())});
    if (!services.dialogs->askYesNo(question, MessageKind::Warning)) {
      event->ignore();
      return;
    }
    if (Session->stop()) {
      // The box writes its flash: the connection ends after that step, then the window closes.
      closeAfterStop = true;
      core::LogLine(*this, Text(Msg::StopHeld));
      event->ignore();
      return;
    }
  }
  terminating = true;
  Session->shutDown();
  event->accept();
  // Closed in the middle of a job (nested in its waits): the program ends once the job has
  // unwound, whatever the job's last waits did with the toolkit's own quit on the last window.
  if (Session->jobRunning() || closeAfterStop)
    QCoreApplication::quit();
}

// Host
void TForm1::setStatus(const QString &text) {
  Lb_Status->showText(text);
}
void TForm1::repaint() {
  QMainWindow::repaint();
}
void TForm1::doEvents() {
  QCoreApplication::processEvents();
}

bool TForm1::askYesNo(Question, const QString &text, MessageKind kind) {
  return services.dialogs->askYesNo(text, kind);
}
void TForm1::message(const QString &text, MessageKind kind) {
  services.dialogs->message(text, kind);
}

NetworkChoice TForm1::ChosenNetwork() const {
  return {CB_UseNet->isChecked(), GivenAddress::Of(BoxIP->text()), GivenAddress::Of(PcIP->text())};
}

void TForm1::setPingEnabled(bool enabled) {
  Bt_Ping->setEnabled(enabled);
}

} // namespace kelvaup::app
