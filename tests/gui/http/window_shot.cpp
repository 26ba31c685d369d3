// Pictures of the window for the documentation: the German window after a flash the box
// failed (a long status text). Not a test; scripts/screenshot.sh runs it.
// Usage: kv_window_shot OUTPUT.png
#include "app/main.h"
#include "i18n/mylocales.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

using namespace kelvaup::core;
using namespace kelvaup::app;

namespace {

// Chooses the image and lets every message box pass unseen.
class ShotDialogs : public Dialogs {
public:
  // The path is handed over once, so a flash started on this window reads that one file.
  explicit ShotDialogs(QString image) : image(std::move(image)) {}
  void message(const QString &, MessageKind) override {}
  bool askYesNo(const QString &, MessageKind) override { return false; }
  std::optional<QString> chooseOpenFile(const QString &, const QString &) override { return image; }
  std::optional<QString> chooseSaveFile(const QString &, const QString &) override { return {}; }
  QString image;
};

int Fail(const char *why) {
  std::fprintf(stderr, "kv_window_shot: %s\n", why);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  // QApplication comes before the argument check because it takes Qt's own options, such as
  // -platform, out of argc and argv. The count below then covers only the program name and
  // OUTPUT.png.
  QApplication app(argc, argv);
  if (argc != 2)
    return Fail("usage: kv_window_shot OUTPUT.png");
  QTemporaryDir dir;
  const QString image = dir.filePath(QStringLiteral("image.img"));
  if (!WriteWholeFile(image, QByteArray(30000, '\x5A')))
    return Fail("cannot write the image");
  // Declared before the window: locals are destroyed in reverse order, so the simulator outlives
  // the window connected to it.
  SimProcess sim;
  if (!sim.start({"--model", "KV55", "--banner-every", "0.2", "--http-error-line"}))
    return Fail(sim.error().c_str());

  FormServices services;
  services.dialogs = std::make_unique<ShotDialogs>(image);
  const QString line = sim.linkPath();
  services.listSerialPorts = [line] { return std::optional<QStringList>(QStringList{line}); };
  services.listLocalAddresses = [] { return QStringList{QStringLiteral("192.168.1.20")}; };
  TForm1 w(std::move(services));
  // The language is switched before connecting, so the status text set during the flash is already
  // German.
  w.German1->trigger();
  w.ComComboBox1->setCurrentIndex(0);
  w.Bt_StartStop->click();
  // The Flash button becoming enabled is the sign that the box is ready; a click before that would
  // do nothing.
  if (!PumpUntil([&] { return w.Bt_Flash->isEnabled(); }))
    return Fail("the box did not become ready");
  w.Bt_Flash->click();
  QApplication::processEvents();
  const bool saved = w.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
  // Disconnects only after the picture is taken, and also when saving failed, since the result is
  // kept in saved.
  w.Bt_StartStop->click();
  return saved ? 0 : Fail("cannot save the picture");
}
