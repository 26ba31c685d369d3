// The window's side of the connection: Connect/Disconnect. The work is BoxSession's; no
// exception may leave an event handler, so each one ends here.

#include "app/main.h"

#include "core/Errors.h"
#include "core/JobText.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "link/context.h"
#include "platform/ComPort.h"
#include "platform/NetworkAddressing.h"
#include "session/BoxSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace kelvaup::app {

using core::GivenAddress;
using core::LogLine;
using core::MessageKind;
using core::SessionFailure;
using core::SessionState;
using core::SilentAbort;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

template <typename Handler> void TForm1::Guarded(Handler &&handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const SilentAbort &) {
  } catch (const std::exception &e) {
    message(QString::fromStdString(e.what()), MessageKind::Error);
  }
}

void TForm1::Bt_StartStopClick() {
  Guarded([this] {
    if (StartStopTag == 0) {
      QStringList addresses;
      for (int i = 0; i < CBox_IPs->count(); ++i)
        addresses << CBox_IPs->itemText(i);
      Session->Connect(ComComboBox1->currentText(), ChosenNetwork(), addresses);
    } else {
      Session->Disconnect();
      LogLine(*this, Text(Msg::Disconnected));
    }
  });
}

void TForm1::setConnected(bool open) {
  StartStopTag = open ? 1 : 0;
  Bt_StartStop->setText(open ? Text(Msg::Disconnect) : Text(Msg::Connect));
  CB_UseNet->setEnabled(!open && CB_UseNet->isEnabled());
  Bt_Exit->setEnabled(!open);
  Cb_UseNetClick();
  if (!open)
    setPanel(2, QString()); // no upload speed outlives its connection
  if (!open && closeAfterStop)
    QTimer::singleShot(0, this, &QWidget::close); // the stop the closing window waited for
}

void TForm1::clearLog() {
  Memo->clear();
}

void TForm1::terminate() {
  Bt_ExitClick();
}

// The window shows where the connection stands through its status line, bar and buttons; the
// log tells how the box was attached.
void TForm1::setSessionState(SessionState state, SessionFailure) {
  ShowPhase(state);
  if (state != SessionState::ReadyPacket)
    return;
  if (!Session->Link.udp_mode) {
    LogLine(*this, Text(Msg::AttachedSerial));
    return;
  }
  const GivenAddress box = GivenAddress::Of(BoxIP->text());
  LogLine(*this,
          FormatText(Text(Msg::AttachedUdp),
                     {box.text, box.value ? platform::MacForAddress(*box.value) : QString()}));
}

} // namespace kelvaup::app
