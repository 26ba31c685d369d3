// The window's side of the connection: Connect/Disconnect. The work is BoxSession's; no
// exception may leave an event handler, so each one ends here.

#include "main.h"

#include "BoxSession.h"
#include "ComPort.h"
#include "Errors.h"
#include "Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <utility>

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
      Session->Connect(ComComboBox1->currentText(), addresses);
    } else {
      Session->Disconnect();
    }
  });
}

void TForm1::setConnected(bool open) {
  StartStopTag = open ? 1 : 0;
  Bt_StartStop->setText(open ? Text(Msg::Disconnect) : Text(Msg::Connect));
  CB_UseNet->setEnabled(!open && CB_UseNet->isEnabled());
  Bt_Exit->setEnabled(!open);
  Cb_UseNetClick();
}

void TForm1::clearLog() {
  Memo->clear();
}

void TForm1::terminate() {
  Bt_ExitClick();
}

// The window shows where the connection stands through its status line and buttons.
void TForm1::setSessionState(SessionState, SessionFailure) {}
