#pragma once
// One connection to a box, from Connect to Disconnect: the serial port is opened, the boot
// ROM's banner names the model, the loader is prepared and uploaded, and the box ends either
// speaking the box link protocol (the attach sequence takes over) or in HTTP mode. Both
// front ends drive it through their session; it reaches them only through Host. Each step has
// a file of its own: BoxConnection.cpp (Connect, Disconnect), BootConsole.cpp (the console and
// the banner), LoaderUpload.cpp, HttpHandOver.cpp.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kelvaup::core {
class Host;
struct BoxState;
} // namespace kelvaup::core

namespace kelvaup::platform {
class TComPort;
} // namespace kelvaup::platform

namespace kelvaup::link {
struct kv_context;
} // namespace kelvaup::link

namespace kelvaup::session {

struct BoxModel;

class BoxConnection {
public:
  // Boot-console states.
  enum : int {
    WaitBanner = 0,
    WaitOk = 1,
    WaitLoading = 2,
    PacketMode = 3,
    WaitPrompt = 4,
    WaitSerialLoop = 5,
    HttpReady = 6,
    HeldBeforeUpload = 7, // stopBeforeUpload: greeted, and nothing more until Disconnect
  };

  // box: the session's state of the box, which the banner's model prepares; link: its box link.
  BoxConnection(core::Host &host, platform::TComPort &port, core::BoxState &box,
                link::kv_context &link);

  // Connect: opens portName and prepares for the box to be switched on. localAddresses are
  // the PC's addresses a networked connection may use. False when nothing was opened (the
  // user was told why).
  bool Connect(const QString &portName, const QStringList &localAddresses);
  void Disconnect();
  // The port's receive event: the boot-console state machine.
  void ComPortRxChar(int count);
  // The loader upload was running, or was cut short, when the port went away.
  bool LoaderUploadCut() const { return uploading || uploadCut; }
  // From Connect to Disconnect; every wait of the box link ends when it turns false.
  bool isOpen() const { return open; }

  int ConsoleState = WaitBanner;
  QByteArray ConsoleText;
  QString BoxType;

  // Blocking pause of the boot dialogue; tests replace it to run without waiting.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Runs at Disconnect to close the HTTP upload's TCP client, when one exists.
  std::function<void()> closeTcpClient;
  // Runs once the banner's model is prepared, before the loader goes up; false stops there
  // (it told the user why).
  std::function<bool()> modelPrepared;
  // The front end wants the model only: the banner is answered and the console goes no
  // further, so the box waits before its loader upload (SessionState::HeldBeforeUpload).
  bool stopBeforeUpload = false;
  // stopBeforeUpload: the box answered the greeting ("ok"). Closing the port before that could
  // discard the greeting still on its way (a purge drops what the line has not delivered).
  bool greetingAnswered = false;

private:
  static qsizetype ConsoleTail();
  void HandleConsoleText();
  void LogConsoleBytes(const QByteArray &bytes);
  // The model whose banner ConsoleText holds, or none.
  const BoxModel *BannerSeen() const;
  bool DetectBanner();
  // Answers the boot ROM and prepares the loader of the model detected first.
  void GreetBox();
  // Until the loader announces itself, a banner means the box was switched off and on.
  bool LoaderNotRunning() const;
  void StartOver();
  void StartUpload();
  void RunUpload();
  // The loader's pieces; false when the line failed under them (the user was told). Stops
  // early when the box restarted (restarted).
  bool SendLoader();
  void UploadFinished();
  // A fixed pause of the boot dialogue, its whole length, that notices a stop (Ctrl-C, the
  // window closing, Disconnect) within a slice; the console's bytes wait in the port meanwhile.
  // False when the connection ended during it.
  bool Pause(std::chrono::milliseconds length);
  void EnterHttpMode();
  void RunReachabilityLoop();
  void ProbeBoxAddress();

  core::Host &host;
  platform::TComPort &port;
  core::BoxState &box;
  link::kv_context &link;
  // The model the first banner named: its prompt and upload pause.
  const BoxModel *model = nullptr;
  bool uploading = false; // the loader is going up; receive events run nested in its pumps
  bool uploadCut = false; // the port went away under the loader upload
  bool restarted = false; // a banner came while the loader went up: the upload stops
  bool pausing = false;   // in Pause: the console's receive events wait
  bool afterCr = false;   // the console's last byte was a CR (its LF is no second line end)
  QElapsedTimer uploadTime;
  bool open = false;
};

} // namespace kelvaup::session
