#pragma once
// TForm1, the program's one window: its controls, start-up and end, settings, captions, the
// log, the command matrix, and the Host implementation through which the engine and the jobs
// reach the user. Control and handler names are the ones the rest of the program refers to.

#include "app/Dialogs.h"
#include "app/ElidedLabel.h"
#include "app/PortBox.h"
#include "app/SpeedPanel.h"
#include "app/ToolkitTexts.h"
#include "core/Host.h"
#include "core/JobResult.h"
#include "core/NetworkChoice.h"
#include "session/JobChoice.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace kelvaup::app {
class StationView;
} // namespace kelvaup::app

namespace kelvaup::platform {
class TComPort;
} // namespace kelvaup::platform

namespace kelvaup::net {
class TUdpSockUtil;
} // namespace kelvaup::net

namespace kelvaup::http {
class TcpClient;
} // namespace kelvaup::http

namespace kelvaup::session {
class BoxSession;
} // namespace kelvaup::session

namespace kelvaup::app {

// What the window takes from the system; tests replace each.
struct FormServices {
  std::unique_ptr<Dialogs> dialogs; // nullptr: real message boxes and file dialogs
  std::function<std::optional<QStringList>()> listSerialPorts;
  std::function<QStringList()> listLocalAddresses;
  SpeedPanel::Clock now = std::chrono::steady_clock::now; // the speed panel's clock
};
FormServices SystemServices();

class TForm1 final : public QMainWindow, public core::Host {
  Q_OBJECT
public:
  // Runs FormCreate; check Tag afterwards: -99 means start-up was aborted.
  explicit TForm1(FormServices services = SystemServices());
  ~TForm1() override; // FormDestroy

  static constexpr int kAbortedTag = -99;
  int Tag = 0;          // the window's tag
  int StartStopTag = 0; // Bt_StartStop's tag: 1 while a connection is open

  QGroupBox *GB_Serial;
  QLabel *Label3;
  PortBox *ComComboBox1;
  QGroupBox *GB_Network;
  QCheckBox *CB_UseNet;
  QLabel *Label1;
  QLineEdit *PcIP;
  QLabel *Label2;
  QLineEdit *BoxIP;
  QLabel *Label6;
  QComboBox *CBox_IPs;
  QGroupBox *GroupBox3;
  QLabel *Label4;
  QProgressBar *PB_Progress;
  QLabel *Label5;
  ElidedLabel *Lb_Status;
  QGroupBox *GroupBox4;
  QPlainTextEdit *Memo;
  QGroupBox *GroupBox2;
  QPushButton *Bt_StartStop;
  QPushButton *Bt_Ping;
  QPushButton *Bt_FlashErase;
  QPushButton *Bt_Flash;
  QPushButton *Bt_Flash2ndStage;
  QPushButton *Bt_Backup;
  QPushButton *Bt_FlashBMon;
  QPushButton *Bt_Exit;
  QStatusBar *StatusBar1;
  std::array<ElidedLabel *, 3> StatusPanels;
  // Runs while the box is waited for: the speed panel shows the time waited.
  QTimer *PowerOnTicker;

  QMenu *Datei1;
  QAction *Exit1;
  QMenu *Language1;
  QAction *English1;
  QAction *German1;
  QAction *Norwegian1;
  QAction *Turkish1;
  QAction *Spanish1;
  QAction *Portugese1;
  QMenu *Extras1;
  QMenu *KV43;
  QAction *KVRecoverbadsectors;
  // Extras > Log detail: the log's levels 0-4, one item each.
  QMenu *LogDetail1;
  QActionGroup *LogDetailItems;
  // Extras > Station...: box after box on several ports, in a window of its own.
  QAction *Station1;
  // Made when first opened; a station locked to a job is gone once closed.
  QPointer<StationView> Station;
  bool stationLocked = false; // Station is locked to a job, or to none
  bool startedLocked = false; // by the command line: the program is the locked station
  // Extras > Send only the sectors that differ: the flash's option, kept in the settings.
  QAction *OnlyChanged1;
  // Extras > Compare with image...: while a box that can compare its flash is attached.
  QAction *Compare1;

  // The one connection to a box, from construction on; ComPort, UdpSock and TCP1 are its parts.
  std::unique_ptr<session::BoxSession> Session;
  platform::TComPort *ComPort = nullptr;
  net::TUdpSockUtil *UdpSock = nullptr;
  http::TcpClient *TCP1 = nullptr;

  void WriteLog(const QString &text, bool newline);
  void EnableButtons(bool enable);
  void SetCaptions();
  void LoadSettings();
  void SaveSettings();
  bool CreateComPort();
  // Reads the port list again; the chosen port stays chosen while it is still there.
  void RefreshPorts();
  void SetLogDetail(int level);
  // The speed panel's time waited for the box (PowerOnTicker's tick).
  void ShowPowerOnWait();
  // The window was asked to close (or start-up was aborted).
  bool shuttingDown() const { return terminating; }
  // Extras > Log detail as chosen (the session's log level) and whether the PC has an IPv4
  // address other than loopback (the network controls need one).
  int LogLevel = 0;
  bool NetworkAvailable = false;
  // What the user chose of the network, as the network controls show it.
  core::NetworkChoice ChosenNetwork() const;

  // Host
  void writeLog(int, const QString &text, bool newline) override { WriteLog(text, newline); }
  void setStatus(const QString &text) override;
  void setProgressRange(int min, int max) override;
  void setProgress(int position) override;
  void setPanel(int index, const QString &text) override;
  void repaint() override;
  void doEvents() override;
  bool askYesNo(core::Question id, const QString &text, core::MessageKind kind) override;
  void message(const QString &text, core::MessageKind kind) override;
  void enableButtons(bool enable) override { EnableButtons(enable); }
  void setConnected(bool open) override;
  void setSessionState(core::SessionState state, core::SessionFailure failure) override;
  void clearLog() override;
  void terminate() override;
  void setPingEnabled(bool enabled) override;
  void setFlashEnabled(bool enabled) override;
  void addLogLine(const QString &text) override;

public slots:
  void Bt_StartStopClick();
  void ButtonPingClick();
  void Bt_FlashEraseClick();
  void Bt_FlashClick();
  void Bt_Flash2ndClick();
  void Bt_BackupClick();
  void Bt_FlashBMonClick();
  void Bt_ExitClick();
  void Cb_UseNetClick();
  void CBox_IPsSelect();
  void English1Click();
  void German1Click();
  void Norwegian1Click();
  void Turkish1Click();
  void Spanish1Click();
  void Portugese1Click();
  void KVRecoverbadsectorsClick();
  void MakeStation();
  void Station1Click();
  void OnlyChanged1Click();
  void Compare1Click();
  // The program's own options after Qt has taken its: `--station` opens the station at once
  // (the Start menu's station entry), `--station --job FILE` opens it locked to the job (an
  // operator's shortcut); anything else leaves the window as it starts.
  void FollowCommandLine(const QStringList &options);

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void CreateControls();
  void CreateMenu();
  void FitControls();
  // Runs a job with its start and outcome in the log.
  core::JobResult RunJob(session::BoxJob job);
  std::optional<QString> AskFileOf(session::BoxJob job);
  // The bar and the speed panel of a new phase of the connection.
  void ShowPhase(core::SessionState state);
  void ShowSpeedPanel();
  // What the bar's positions count now, for the window's own figures.
  SpeedPanel::Transfer TransferNow() const;
  void ConnectHandlers();
  void FormCreate();
  void FormDestroy();
  void ChoosePcAddress();
  void SelectLanguage(int index);
  // Runs an event handler's work; nothing it throws may reach the event loop.
  template <typename Handler> void Guarded(Handler &&handler);

  FormServices services;
  ToolkitTexts QtTexts; // Qt's own texts in the chosen language
  SpeedPanel Speed;
  // The connection's phase, and the bar as the engine set it last (a busy bar hides it).
  core::SessionState Phase = core::SessionState::Closed;
  int BarMin = 0, BarMax = 100, BarPosition = 0;
  bool terminating = false;
  // The window was closed while the box wrote its flash: it closes once the stop is done.
  bool closeAfterStop = false;
};

} // namespace kelvaup::app
