// A window program for the test of closing the window during a job (test_window_close): it
// connects to the box at KV_CLOSE_PORT, runs the job KV_CLOSE_JOB ("backup" or "flash") on the
// file KV_CLOSE_FILE, opens the station first if KV_CLOSE_STATION is set, and closes the window
// once the job is under way (at the status KV_CLOSE_AT, if given). Every box it shows is answered
// as a user would, and told on stdout.
#include "app/main.h"

#include "app/ElidedLabel.h"
#include <QApplication>

#include <QComboBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace kelvaup::core;
using namespace kelvaup::app;

namespace {

// What the window shows goes to stdout, a line each, for the test that watches the process.
void Say(const QString &what) {
  std::printf("%s\n", what.simplified().toLocal8Bit().constData());
  std::fflush(stdout);
}

// The window's own message boxes, each answered as a user would: Yes to a question, OK to the
// rest; only the file dialogs are scripted.
class AnsweringDialogs : public Dialogs {
public:
  explicit AnsweringDialogs(QString file) : file(std::move(file)) {
    QObject::connect(&answerer, &QTimer::timeout, [] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box || !box->isVisible())
        return;
      QAbstractButton *yes = box->button(QMessageBox::Yes);
      Say((yes ? "asked: " : "box: ") + box->text());
      (yes ? yes : box->button(QMessageBox::Ok))->click();
    });
    answerer.start(50);
  }
  std::optional<QString> chooseOpenFile(const QString &, const QString &) override { return file; }
  std::optional<QString> chooseSaveFile(const QString &, const QString &) override { return file; }
  QString file;
  QTimer answerer;
};

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  const QString port = qEnvironmentVariable("KV_CLOSE_PORT");
  const bool flash = qEnvironmentVariable("KV_CLOSE_JOB") == QLatin1String("flash");
  const bool station = qEnvironmentVariableIsSet("KV_CLOSE_STATION");
  const QString closeAt = qEnvironmentVariable("KV_CLOSE_AT");
  FormServices services;
  services.dialogs = std::make_unique<AnsweringDialogs>(qEnvironmentVariable("KV_CLOSE_FILE"));
  services.listSerialPorts = [port] { return std::optional<QStringList>(QStringList{port}); };
  services.listLocalAddresses = [] { return QStringList{QStringLiteral("10.0.0.5")}; };
  auto *form = new TForm1(std::move(services));
  if (station)
    form->Station1Click();
  form->ComComboBox1->setCurrentIndex(0);
  form->Bt_StartStop->click();
  QPushButton *button = flash ? form->Bt_Flash : form->Bt_Backup;
  bool started = false, closed = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!started && button->isEnabled()) {
      started = true;
      QTimer::singleShot(0, button, &QPushButton::click);
    } else if (started && !closed &&
               (closeAt.isEmpty() ? form->PB_Progress->value() > 0
                                  : form->Lb_Status->toolTip() == closeAt)) {
      closed = true;
      Say(QStringLiteral("closing"));
      form->close();
    }
  });
  watch.start(50);
  const int status = QApplication::exec();
  watch.stop();
  delete form;
  Say(QStringLiteral("ended"));
  return status;
}
