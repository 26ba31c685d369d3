// The boot dialogue of the simulated box, driven byte by byte as the program drives it.

#include "tests/integration/sim/SimClient.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray uploadHeader(qsizetype length) {
  // The size 5 is given because the literal contains zero bytes, where a plain string would end.
  // Three length bytes follow, highest first, making 8 in total: 1000 is sent as 00 03 E8.
  QByteArray header("G4\0\0\0", 5);
  return header.append(char(length >> 16)).append(char(length >> 8)).append(char(length));
}

// Banner, "kelva", "ok", upload header, "loading instr. file", the upload in 1024-byte writes.
void bootAndUpload(SerialLine &line, const QByteArray &banner, const QByteArray &upload) {
  // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // as well. Every step waits for the box's answer before the next bytes go out.
  ASSERT_TRUE(line.readUntil(banner)) << "no banner";
  line.write("kelva");
  ASSERT_TRUE(line.readUntil("ok\r")) << "no ok";
  line.write(uploadHeader(upload.size()));
  ASSERT_TRUE(line.readUntil("loading instr. file")) << "no upload prompt";
  // mid shortens the last piece by itself: 2500 bytes go out as 1024, 1024 and 452.
  for (qsizetype at = 0; at < upload.size(); at += 1024)
    line.write(upload.mid(at, 1024));
}

// complete means that the check has been made, not that it succeeded, so the same wait serves good
// and spoiled loaders. Until the key appears it reads as false.
bool loaderChecked(const QJsonObject &state) {
  return state["loader"].toObject()["complete"].toBool();
}

} // namespace

TEST(SimBoot, PlainLoaderRunsAndAnnouncesItself) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--banner-every", "0.2", "--mac", "02:4B:56:00:00:01"}))
      << sim.error();
  SerialLine line(sim.linkPath());
  ASSERT_TRUE(line.isOpen());
  ASSERT_NO_FATAL_FAILURE(bootAndUpload(line, QByteArray("Kelvabox K\0V41\r", 15),
                                        PrepareUpload("KV41", false, false, "", false)));

  ASSERT_TRUE(sim.waitForState(loaderChecked));
  ASSERT_TRUE(sim.state()["loader"].toObject()["started"].toBool()) << sim.log().toStdString();
  const auto discover = line.readFrame();
  ASSERT_TRUE(discover);
  // Discover: no sequence byte, 115200 baud from byte 5, the MAC, the box address.
  EXPECT_EQ(discover->toHex(), Frame(0, 0x01,
                                     QByteArray::fromHex("C200"
                                                         "024B56000001"
                                                         "7F000001"))
                                   .toHex());

  const QJsonObject loader = sim.state()["loader"].toObject();
  EXPECT_TRUE(loader["passed"].toBool());
  EXPECT_TRUE(loader["started"].toBool());
  EXPECT_TRUE(loader["config_block"].isNull());
  EXPECT_EQ(sim.state()["stage"].toString(), "flash-loader");

  // Switched off and on: the ROM greets again. SIGTERM ends the run cleanly.
  sim.powerCycle();
  EXPECT_TRUE(line.readUntil(QByteArray("Kelvabox K\0V41\r", 15)));
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_FALSE(QFileInfo(sim.linkPath()).isSymLink()) << "the link is removed at exit";
}

TEST(SimBoot, EncryptedLoaderWithConfigReachesTheSerialLoop) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV52", "--banner-every", "0.2"})) << sim.error();
  SerialLine line(sim.linkPath());
  ASSERT_NO_FATAL_FAILURE(bootAndUpload(line, QByteArray("Kelvabox K\0V52\r", 15),
                                        PrepareUpload("KV52", true, true, "192.168.0.10", true)));

  ASSERT_TRUE(sim.waitForState(loaderChecked));
  // This snapshot is taken before the dialogue below, which is enough: the loader's checks are
  // finished once complete is set.
  const QJsonObject loader = sim.state()["loader"].toObject();
  ASSERT_TRUE(loader["started"].toBool()) << QJsonDocument(loader).toJson().constData();
  // The loader offers a key choice and gets "T" as its answer; the text awaited next shows that it
  // went on to the serial loop.
  ASSERT_TRUE(line.readUntil("press [S]"));
  line.write("T");
  ASSERT_TRUE(line.readUntil("entering serial loop...\r"));

  EXPECT_TRUE(loader["header"].toBool());
  const QJsonObject config = loader["config_block"].toObject();
  EXPECT_EQ(config["box_ip"].toString(), "192.168.0.10");
  EXPECT_TRUE(config["recover_bad_sectors"].toBool());
  EXPECT_TRUE(config["check_byte"].toBool());
}

TEST(SimBoot, SpoiledLoaderIsNotStarted) {
  struct Case {
    const char *model;
    bool config, encrypted;
    Tamper tamper;
    const char *failedCheck; // key in state.loader, or in its config_block
  };
  // Each row spoils one thing and names the check that must notice it. With ImageByte the check
  // value is computed after the change and still matches, so the image comparison has to find it.
  const Case cases[] = {
      {"KV41", false, false, Tamper::CheckValue, "check_value"},
      {"KV41", false, false, Tamper::ImageByte, "image"},
      {"KV43", true, false, Tamper::ConfigCheckByte, "check_byte"},
      {"KV52", true, true, Tamper::Header, "header"},
      {"KV52", true, true, Tamper::NotEncrypted, "image"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.failedCheck);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", c.model, "--banner-every", "0.2"})) << sim.error();
    SerialLine line(sim.linkPath());
    // c.model + 2 skips the "KV", as the banner has its own with a zero byte inside: 12 bytes,
    // then "52" and a carriage return for KV52.
    const QByteArray banner = QByteArray("Kelvabox K\0V", 12) + QByteArray(c.model + 2) + '\r';
    ASSERT_NO_FATAL_FAILURE(bootAndUpload(
        line, banner, PrepareUpload(c.model, c.config, c.encrypted, "10.0.0.15", false, c.tamper)));
    ASSERT_TRUE(sim.waitForState(loaderChecked));

    const QJsonObject loader = sim.state()["loader"].toObject();
    // The config block's check byte is reported inside config_block, the other results directly in
    // the loader section.
    const QJsonObject checked =
        c.tamper == Tamper::ConfigCheckByte ? loader["config_block"].toObject() : loader;
    EXPECT_FALSE(checked[c.failedCheck].toBool());
    EXPECT_FALSE(loader["passed"].toBool());
    EXPECT_FALSE(loader["started"].toBool());
    // The box must stop for good: the stage is halted and at least one error is listed, besides
    // the loader not being started.
    EXPECT_EQ(sim.state()["stage"].toString(), "halted");
    EXPECT_FALSE(loader["errors"].toArray().isEmpty());
  }
}

// A state directory that does not exist yet is made; one that cannot be made stops the start
// instead of leaving its readers without state.
TEST(SimState, StateDirectoryIsMadeAndAnUnusableOneStopsTheStart) {
  SimProcess sim;
  // Two levels are missing below the existing directory, so creating only the last one would not
  // be enough.
  const QString deeper = sim.stateDir() + "/box/state";
  ASSERT_TRUE(sim.start({"--model", "KV41", "--state-dir", deeper})) << sim.error();
  EXPECT_TRUE(QFileInfo::exists(deeper + "/state.json"));
  EXPECT_EQ(sim.stop(), 0);

  SimProcess blocked;
  // A plain file stands where a parent directory is needed. That blocks creation even for root,
  // whom missing permissions would not stop.
  QFile file(blocked.stateDir() + "/plain-file");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_FALSE(blocked.start({"--model", "KV41", "--state-dir", file.fileName() + "/state"}));
  EXPECT_NE(blocked.error().find("cannot create the state directory"), std::string::npos)
      << blocked.error();
}

// A bench: every power-on brings another box, with an erased flash and the next MAC, and the
// boxes before keep their own flash files.
TEST(SimBoot, NextBoxHasAFreshFlashAndTheNextMac) {
  QTemporaryDir dir;
  const QString imagePath = dir.filePath(QStringLiteral("old.img"));
  const QByteArray image(0x100, '\x5A');
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--model", "KV41", "--start", "loader", "--next-box", "--mac",
                         "02:4B:56:00:00:FF", "--flash-image", imagePath}))
      << sim.error();
  SerialLine line(sim.linkPath());
  ASSERT_TRUE(line.readFrame());
  EXPECT_EQ(sim.state()["box"].toInt(), 1);

  sim.powerCycle();
  ASSERT_TRUE(sim.waitForState([](const QJsonObject &s) { return s["box"].toInt() == 2; }));
  EXPECT_EQ(sim.state()["mac"].toString(), "02:4B:56:00:01:00") << "the MAC carries";
  std::optional<QByteArray> discover;
  for (int frames = 0;
       frames < 5 && (!discover || !discover->contains(QByteArray::fromHex("024B56000100")));
       ++frames)
    discover = line.readFrame();
  ASSERT_TRUE(discover && discover->contains(QByteArray::fromHex("024B56000100")));

  const auto fileOf = [&](const QString &name) {
    QFile file(QDir(sim.stateDir()).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray first = fileOf(QStringLiteral("flash-1.bin"));
  const QByteArray second = fileOf(QStringLiteral("flash-2.bin"));
  ASSERT_EQ(first.size(), 0x800000);
  ASSERT_EQ(second.size(), 0x800000);
  EXPECT_EQ(first.left(image.size()), image);
  EXPECT_EQ(second.left(image.size()), QByteArray(image.size(), '\xFF'));
  EXPECT_EQ(second.right(16), first.right(16)) << "a new box has its boot monitor";
  EXPECT_EQ(sim.flash(), second);
}

// Without --mac two simulators are two boxes, and one started again on its link the same box.
TEST(SimBoot, WithoutMacEachLinkIsABoxOfItsOwn) {
  SimProcess one, two;
  ASSERT_TRUE(one.start({"--model", "KV41"})) << one.error();
  ASSERT_TRUE(two.start({"--model", "KV41"})) << two.error();
  const QString first = one.state()["mac"].toString();
  EXPECT_TRUE(first.startsWith(QStringLiteral("02:4B:56:"))) << first.toStdString();
  EXPECT_NE(first, two.state()["mac"].toString());
  ASSERT_EQ(one.stop(), 0);
  ASSERT_TRUE(one.start({"--model", "KV41"})) << one.error();
  EXPECT_EQ(one.state()["mac"].toString(), first);
}
