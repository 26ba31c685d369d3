#pragma once
// A bench of simulated boxes for a test: each SimProcess plays one port, every power-on the test
// gives brings another box with an erased flash and the next MAC; an image to flash and a
// record file in the test's own folder.

#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class BenchBoxes : public ::testing::Test {
protected:
  // imageSize bytes of a pattern that no erased or zeroed flash shows.
  explicit BenchBoxes(qsizetype imageSize = 40 * 1024) : image(imageSize, '\0') {
    for (qsizetype i = 0; i < image.size(); ++i)
      image[i] = static_cast<char>(i * 7 + (i >> 9));
  }
  void SetUp() override {
    imagePath = dir.filePath(QStringLiteral("box.img"));
    recordPath = dir.filePath(QStringLiteral("bench.csv"));
    ASSERT_TRUE(WriteWholeFile(imagePath, image));
  }
  // A KV41 port whose first box is on; extra: more of the simulator's options.
  SimProcess &StartBox(const QStringList &extra = {}) {
    sims.push_back(std::make_unique<SimProcess>());
    EXPECT_TRUE(sims.back()->start(
        QStringList{"--model", "KV41", "--banner-every", "0.2", "--next-box"} + extra))
        << sims.back()->error();
    return *sims.back();
  }
  // The flash of the port's box n (from 1).
  static QByteArray FlashOfBox(const SimProcess &sim, int n) {
    QFile file(QDir(sim.stateDir()).filePath(QStringLiteral("flash-%1.bin").arg(n)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir;
  QByteArray image;
  QString imagePath, recordPath;
  std::vector<std::unique_ptr<SimProcess>> sims;
};
