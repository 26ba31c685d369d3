// The window's Flash button against kelvabox-sim: the real TForm1, connected to a ready box,
// flashes the file chosen in its dialog and says so, or refuses one that cannot serve.
#include "app/main.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// The window connected to a simulated KV41, ready for its commands.
struct ReadyWindow {
  SimProcess sim;
  ScriptedDialogs *dialogs = nullptr;
  std::unique_ptr<TForm1> form;

  void connect() {
    ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2"})) << sim.error();
    FormServices services;
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs = scripted.get();
    services.dialogs = std::move(scripted);
    services.listSerialPorts = [this] {
      return std::optional<QStringList>(QStringList{sim.linkPath()});
    };
    services.listLocalAddresses = [] { return QStringList{QStringLiteral("10.0.0.5")}; };
    form = std::make_unique<TForm1>(std::move(services));
    form->ComComboBox1->setCurrentIndex(0);
    form->Bt_StartStop->click();
    ASSERT_TRUE(PumpUntil([this] { return form->Bt_Flash->isEnabled(); }))
        << form->Lb_Status->text().toStdString();
  }
};

} // namespace

TEST(WindowFlash, FlashButtonFlashesTheChosenImage) {
  QTemporaryDir dir;
  QByteArray image(20000, '\0');
  for (int i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>((i * 5) & 0xFE);
  const QString path = dir.filePath(QStringLiteral("small.img"));
  ASSERT_TRUE(WriteWholeFile(path, image));

  ReadyWindow ready;
  ASSERT_NO_FATAL_FAILURE(ready.connect());
  SimProcess &sim = ready.sim;
  ScriptedDialogs &scripted = *ready.dialogs;
  TForm1 &w = *ready.form;
  scripted.image = path;

  w.Bt_Flash->click();

  EXPECT_EQ(scripted.titles, QStringList{QStringLiteral("Select Image to flash")});
  ASSERT_EQ(scripted.shown.size(), 1u);
  EXPECT_EQ(scripted.shown[0].first, QStringLiteral("Box was flashed successfully"));
  EXPECT_EQ(scripted.shown[0].second, MessageKind::Information);
  EXPECT_EQ(w.Lb_Status->text(), QStringLiteral("OK, flash-copy succeeded"));
  EXPECT_TRUE(w.Bt_Flash->isEnabled()) << "the commands are enabled again";
  EXPECT_EQ(sim.flash().left(image.size()), image);

  w.Bt_Ping->click();
  EXPECT_EQ(w.Lb_Status->text(),
            QStringLiteral("Ping result: OK, box is alive and speaking to us ;-)"));
  w.Bt_StartStop->click();

  // The log tells the story: loader, attach, each job's start and end, Disconnect.
  const QString log = w.Memo->toPlainText();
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

// A file that cannot serve, chosen in the dialog after the attach, is refused at once with a
// message naming it: no byte of it goes to the box, which stays ready for the next try.
TEST(WindowFlash, AFileThatCannotServeIsRefusedBeforeAnyByteGoesToTheBox) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
  ASSERT_TRUE(QDir().mkdir(at("folder.img")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe.img")).constData(), 0600), 0);
  ASSERT_TRUE(WriteWholeFile(at("empty.img"), QByteArray()));
  ASSERT_TRUE(WriteWholeFile(at("large.img"), QByteArray(0x7C0000 + 1, '\x5A')));
  struct Row {
    const char *file;
    const char *says;
    bool status; // the status label shows it too, as the flash's own size check does
  };
  const Row rows[] = {
      {"folder.img", "is a folder, not a file", false},
      {"pipe.img", "is not a regular file", false},
      {"empty.img", "is empty", false},
      {"large.img", "file to big!\r\n", true},
  };

  ReadyWindow ready;
  ASSERT_NO_FATAL_FAILURE(ready.connect());
  SimProcess &sim = ready.sim;
  ScriptedDialogs &scripted = *ready.dialogs;
  TForm1 &w = *ready.form;

  for (const Row &row : rows) {
    SCOPED_TRACE(row.file);
    scripted.image = at(row.file);
    scripted.shown.clear();
    w.Bt_Flash->click();
    ASSERT_EQ(scripted.shown.size(), 1u);
    EXPECT_TRUE(scripted.shown[0].first.contains(scripted.image))
        << scripted.shown[0].first.toStdString();
    EXPECT_TRUE(scripted.shown[0].first.contains(QString::fromLatin1(row.says)))
        << scripted.shown[0].first.toStdString();
    EXPECT_EQ(scripted.shown[0].second, MessageKind::Error);
    if (row.status) {
      EXPECT_EQ(w.Lb_Status->text(), scripted.shown[0].first);
    }
    EXPECT_TRUE(w.Bt_Flash->isEnabled());
  }
  w.Bt_Ping->click(); // the box is still attached: the sim's state is written after a command
  EXPECT_EQ(w.Lb_Status->text(),
            QStringLiteral("Ping result: OK, box is alive and speaking to us ;-)"));
  EXPECT_EQ(sim.state()["commands"].toObject()["WriteMemory"].toInt(), 0);
  w.Bt_StartStop->click();
}

// Extras after a flash: "Compare with image..." finds the box holding it and writes nothing;
// with "Send only the sectors that differ" ticked, the next flash of the same image sends
// nothing, and one that differs in a sector sends that sector alone.
TEST(WindowFlash, TheComparisonAndTheFlashOfOnlyTheDifferingSectors) {
  QTemporaryDir dir;
  const QByteArray image = EvenBytes(3 * 0x20000, 5);
  const QString path = dir.filePath(QStringLiteral("three.img"));
  ASSERT_TRUE(WriteWholeFile(path, image));
  QByteArray other = image;
  other[0x20000 + 1] = char(~other[0x20000 + 1]);
  const QString otherPath = dir.filePath(QStringLiteral("other.img"));
  ASSERT_TRUE(WriteWholeFile(otherPath, other));

  ReadyWindow ready;
  ASSERT_NO_FATAL_FAILURE(ready.connect());
  ScriptedDialogs &scripted = *ready.dialogs;
  TForm1 &w = *ready.form;
  scripted.image = path;
  w.Bt_Flash->click();
  ASSERT_EQ(ready.sim.flash().left(image.size()), image);
  const auto ramBytes = [&] {
    return ready.sim.state()[QStringLiteral("received")][QStringLiteral("ram_bytes")].toInteger();
  };
  const qint64 afterFlash = ramBytes();
  ASSERT_TRUE(w.Compare1->isVisible() && w.Compare1->isEnabled());

  w.Compare1->trigger();
  EXPECT_EQ(scripted.titles.constLast(), QStringLiteral("Select Image to compare with"));
  EXPECT_EQ(w.Lb_Status->text(),
            QStringLiteral("KV41 holds three.img (393,216 bytes, flash CRC-32 checked)"));

  w.OnlyChanged1->trigger();
  w.Bt_Flash->click();
  EXPECT_EQ(w.Lb_Status->text(), QStringLiteral("KV41 already holds three.img (393,216 bytes, "
                                                "flash CRC-32 checked): nothing written"));
  EXPECT_EQ(ramBytes(), afterFlash);

  scripted.image = otherPath;
  w.Bt_Flash->click();
  EXPECT_EQ(w.Lb_Status->text(), QStringLiteral("OK, flash-copy succeeded"));
  EXPECT_EQ(ramBytes(), afterFlash + 0x20000);
  EXPECT_EQ(ready.sim.flash().left(other.size()), other);
}
