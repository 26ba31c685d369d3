// The window's Flash button against kelvabox-sim: the real TForm1, connected to a ready box,
// flashes the file chosen in its dialog and says so.
#include "app/main.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvaup::core;
using namespace kelvaup::app;

namespace {

// Answers the open dialog with image and records message texts, their kinds and dialog titles in
// call order, so the test can check what the user would have seen.
class ScriptedDialogs : public Dialogs {
public:
  void message(const QString &text, MessageKind kind) override { shown.push_back({text, kind}); }
  bool askYesNo(const QString &, MessageKind) override { return false; }
  std::optional<QString> chooseOpenFile(const QString &, const QString &title) override {
    titles.push_back(title);
    return image;
  }
  std::optional<QString> chooseSaveFile(const QString &, const QString &) override {
    return std::nullopt;
  }
  QString image;
  std::vector<std::pair<QString, MessageKind>> shown;
  QStringList titles;
};

} // namespace

TEST(WindowFlash, FlashButtonFlashesTheChosenImage) {
  QTemporaryDir dir;
  QByteArray image(20000, '\0');
  // Fills the image with a pattern that shows shifted or missing data. Bit 0 is cleared, so no
  // byte is 0xFF: i = 51 gives 255 and is stored as 254, i = 52 gives 260 and is stored as 4.
  for (int i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>((i * 5) & 0xFE);
  const QString path = dir.filePath(QStringLiteral("small.img"));
  ASSERT_TRUE(WriteWholeFile(path, image));

  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
  FormServices services;
  auto dialogs = std::make_unique<ScriptedDialogs>();
  // The reference is taken before the pointer is moved away. It stays usable because the services
  // given to the window keep the object alive.
  ScriptedDialogs &scripted = *dialogs;
  scripted.image = path;
  services.dialogs = std::move(dialogs);
  services.listSerialPorts = [&] {
    return std::optional<QStringList>(QStringList{sim.linkPath()});
  };
  services.listLocalAddresses = [] { return QStringList{QStringLiteral("10.0.0.5")}; };
  TForm1 w(std::move(services));
  w.ComComboBox1->setCurrentIndex(0);
  w.Bt_StartStop->click();
  ASSERT_TRUE(PumpUntil([&] { return w.Bt_Flash->isEnabled(); }))
      << w.Lb_Status->text().toStdString();

  // The click returns only when the job is over: the checks below read its results without pumping
  // events.
  w.Bt_Flash->click();

  EXPECT_EQ(scripted.titles, QStringList{QStringLiteral("Select Image to flash")});
  // Fatal on a mismatch, because the next lines index the first entry.
  ASSERT_EQ(scripted.shown.size(), 1u);
  EXPECT_EQ(scripted.shown[0].first, QStringLiteral("Box was flashed successfully"));
  EXPECT_EQ(scripted.shown[0].second, MessageKind::Information);
  EXPECT_EQ(w.Lb_Status->text(), QStringLiteral("OK, flash-copy succeeded"));
  EXPECT_TRUE(w.Bt_Flash->isEnabled()) << "the commands are enabled again";
  // Only the first 20000 bytes are compared, as the simulated flash may be larger than the image.
  EXPECT_EQ(sim.flash().left(image.size()), image);

  w.Bt_Ping->click();
  EXPECT_EQ(w.Lb_Status->text(),
            QStringLiteral("Ping result: OK, box is alive and speaking to us ;-)"));
  w.Bt_StartStop->click();

  // The log tells the story: loader, attach, each job's start and end, Disconnect.
  const QString log = w.Memo->toPlainText();
  // Each pattern is searched for separately, so only the Flash and Ping pattern fixes an order
  // among its lines. A dot does not match a newline, hence (.*\n)* to skip whole lines in between.
  // The $ ties the last pattern to the end of the log.
  const char *const lines[] = {
      R"( box type: KV41\n)",
      R"( flash-loader for KV41 uploaded: \d+ bytes in \d+\.\d s\n)",
      R"( box attached over the serial line\n)",
      R"( Flash: started\n(.*\n)*.* Flash: done\n(.*\n)*.* Ping: started\n(.*\n)*.* Ping: done\n)",
      R"( disconnected\n$)",
  };
  for (const char *line : lines)
    EXPECT_TRUE(QRegularExpression(QLatin1String(line)).match(log).hasMatch()) << line << "\n"
                                                                               << log.toStdString();
}
