// A serial line that goes away under kelvaup-cli (a USB serial adapter pulled, a cable
// unplugged) in any phase of a connection: the program ends promptly, names the port and says
// what to check. Never a box that stopped answering, never an abort by the user.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace {

using EventTest = std::function<bool(const QJsonObject &)>;

EventTest State(const char *name) {
  return [=](const QJsonObject &e) {
    return IsEvent(e, QStringLiteral("state"), {{"state", QString::fromLatin1(name)}});
  };
}

EventTest Status(const char *text) {
  return [=](const QJsonObject &e) {
    return IsEvent(e, QStringLiteral("status"), {{"text", QString::fromLatin1(text)}});
  };
}

// A transfer under way: progress past its start, short of its end (total 0: any transfer).
EventTest Sending(qint64 total) {
  return [=](const QJsonObject &e) {
    const qint64 done = e.value(QStringLiteral("done")).toInteger();
    const qint64 of = e.value(QStringLiteral("total")).toInteger();
    return IsEvent(e, QStringLiteral("progress")) && (total == 0 || of == total) && done > 0 &&
           done < of;
  };
}

TEST(CliPortGone, EveryPhaseEndsPromptlyNamingThePort) {
  QTemporaryDir dir;
  constexpr qint64 kImageSize = 1024 * 1024;
  QByteArray image(kImageSize, '\0');
  for (qint64 i = 0; i < kImageSize; ++i)
    image[i] = char((i * 7) ^ (i >> 10));
  const QString imagePath = dir.filePath(QStringLiteral("image.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  const QString backupPath = dir.filePath(QStringLiteral("backup.bin"));

  const QStringList switchedOn{"--banner-every", "0.2"};
  struct Case {
    const char *phase;
    QStringList simOptions;
    QStringList command;
    EventTest pullWhen;
  };
  const Case cases[] = {
      // The box stays off: its one banner went out before the port was opened.
      {"waiting for power-on",
       {"--banner-every", "3600"},
       {"detect"},
       State("waiting-for-power-on")},
      {"loader upload", switchedOn, {"ping"}, Sending(0)},
      // A refused attach keeps the program attaching for seconds.
      {"attach", switchedOn + QStringList{"--refuse-attach"}, {"ping"}, State("attaching")},
      {"packet flash", switchedOn, {"flash", imagePath}, Sending(kImageSize)},
      {"backup", switchedOn, {"backup", backupPath}, Sending(0x7C0000)},
      // Faster than the progress events come: the status names the upload.
      {"serial HTTP upload",
       switchedOn + QStringList{"--model", "KV43"},
       {"flash", imagePath},
       Status("Uploading file to box...")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.phase);
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringList{"--model", "KV41"} + c.simOptions)) << sim.error();
    LiveCli cli(QStringList{"--port", sim.linkPath()} + c.command);
    ASSERT_FALSE(cli.waitFor(c.pullWhen).isEmpty()) << "the phase was never reached";

    QElapsedTimer sincePulled;
    sincePulled.start();
    sim.pullCable();
    const int status = cli.finish();
    const qint64 tookMs = sincePulled.elapsed();
    std::cout << c.phase << ": ended " << tookMs << " ms after the cable was pulled\n";

    EXPECT_EQ(status, 1);
    EXPECT_LT(tookMs, 10000) << "a generous bound: the program should notice within seconds";
    const QJsonObject result = cli.events.constLast();
    EXPECT_EQ(result.value(QStringLiteral("message")).toInt(), 109);
    EXPECT_EQ(result.value(QStringLiteral("text")).toString(),
              QStringLiteral("The serial port %1 went away: check the cable, the USB serial "
                             "adapter and the power of its USB hub, then connect again.")
                  .arg(sim.linkPath()));
    EXPECT_TRUE(std::any_of(cli.events.cbegin(), cli.events.cend(), [](const QJsonObject &e) {
      return IsEvent(e, QStringLiteral("state"), {{"state", "failed"}, {"failure", "port-gone"}});
    }));
    for (const QJsonObject &e : cli.events) {
      const QString text = e.value(QStringLiteral("text")).toString();
      EXPECT_FALSE(text.contains(QStringLiteral("Aborted by User")) ||
                   text.contains(QStringLiteral("stopped answering")))
          << text.toStdString();
    }
  }
}

} // namespace
