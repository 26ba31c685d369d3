// The window's side of the connection: Connect/Disconnect, the serial port's receive and error
// events and the UDP component's errors. The work is BoxConnection's; no exception may leave
// an event handler, so each one ends here.

#include "main.h"

#include "BoxConnection.h"
#include "ComPort.h"
#include "Errors.h"
#include "Messages.h"
#include "SerialHttpFlash.h"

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
      Connection->Connect(ComComboBox1->currentText(), addresses);
    } else {
      Connection->Disconnect();
    }
  });
}

void TForm1::ComPortRxChar(int count) {
  Guarded([this, count] { Connection->ComPortRxChar(count); });
}

void TForm1::ComPortError(unsigned errors) {
  ReportLineErrors(*this, errors);
}

void TForm1::udpsock2Error(int code) {
  WriteLog(1, QStringLiteral("UDP Socket Error %1").arg(code), true);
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
