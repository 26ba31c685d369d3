// kelvaup-cli --json: stdout holds event lines only, one JSON object each, the result last.
#include "tests/support/CliProcess.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

namespace {

// Runs kelvaup-cli with --json, turns its stdout into a list of event objects and checks them.
// CheckedEvents holds every case of the first test to the rules common to all runs and hands the
// events on, so that the test adds only what differs: the model, the question asked and the
// failure's message number. Image supplies flash contents with a recognisable pattern, and Values
// pulls one field out of all events of a kind, in the order they were printed. The usage error
// test reads its single event directly.
QByteArray Image(int size) {
  QByteArray image(size, '\0');
  // The shifted term moves the pattern on by one every 512 bytes: byte 0 is 0 and byte 512 is 3584
  // + 1, which is 1 in the low byte. Data displaced by one such block therefore does not compare
  // equal.
  for (int i = 0; i < size; ++i)
    image[i] = static_cast<char>(i * 7 + (i >> 9));
  return image;
}

// An event without the field still adds an empty string, so the size of the list is the number of
// events of that kind. Going through QVariant turns numbers and booleans into text too, so a JSON
// false comes back as "false".
QStringList Values(const QList<QJsonObject> &events, const char *event, const char *field) {
  QStringList values;
  for (const QJsonObject &e : events)
    if (e.value(QStringLiteral("event")).toString() == QLatin1String(event))
      values << e.value(QLatin1String(field)).toVariant().toString();
  return values;
}

// What holds for every run: only events on stdout and nothing on stderr, progress within its
// total, and one result, last, that agrees with the exit status.
QList<QJsonObject> CheckedEvents(const CliRun &run) {
  QString bad;
  const QList<QJsonObject> events = EventLines(run.out, bad);
  EXPECT_TRUE(bad.isEmpty()) << "not event lines:\n" << bad.toStdString();
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
  for (const QJsonObject &e : events)
    if (e.value(QStringLiteral("event")).toString() == QLatin1String("progress")) {
      EXPECT_LE(e.value(QStringLiteral("done")).toInteger(),
                e.value(QStringLiteral("total")).toInteger());
      EXPECT_TRUE(e.contains(QStringLiteral("bytes_per_second")) &&
                  e.contains(QStringLiteral("seconds_left")));
    }
  EXPECT_EQ(Values(events, "result", "ok").size(), 1);
  // The count above has already failed in this case; returning here keeps last() from being called
  // on an empty list.
  if (events.isEmpty())
    return events;
  const QJsonObject result = events.last();
  EXPECT_EQ(result.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
  // The default of -1 makes a missing field fail; toInt's usual 0 would pass for a successful run.
  EXPECT_EQ(result.value(QStringLiteral("exit_status")).toInt(-1), run.status);
  EXPECT_EQ(result.value(QStringLiteral("ok")).toBool(), run.status == 0);
  return events;
}

TEST(CliJson, FlashBackupAndFailuresAreEventLinesEndingInTheResult) {
  QTemporaryDir dir;
  const QByteArray image = Image(48 * 1024);
  const QString imagePath = dir.filePath(QStringLiteral("kv.img"));
  ASSERT_TRUE(WriteWholeFile(imagePath, image));
  const QString backupPath = dir.filePath(QStringLiteral("backup.bin"));
  // Drops the first three bytes of the pattern and appends "old", so the size stays 0x7C0000. The
  // odd ending shows whether a backup reaches the very last bytes.
  const QByteArray old = Image(0x7C0000).right(0x7C0000 - 3) + "old";
  const QString oldPath = dir.filePath(QStringLiteral("old.bin"));
  ASSERT_TRUE(WriteWholeFile(oldPath, old));

  struct Case {
    const char *name;
    QStringList simOptions;
    QStringList command;
    int status;
    int message;          // of a failure
    const char *question; // asked and answered No (by --no or --erase-rest), if any
  };
  // Each simOptions list must begin with --model and its value, because the loop takes the
  // expected model from index 1.
  const Case cases[] = {
      {"flash", {"--model", "KV42"}, {"flash", imagePath}, 0, 0, nullptr},
      {"backup",
       {"--model", "KV41", "--flash-image", oldPath, "--read-block", "2000"},
       {"backup", backupPath},
       0,
       0,
       nullptr},
      {"failing flash",
       {"--model", "KV41", "--crc-lie"},
       {"flash", imagePath},
       1,
       21,
       "erase-rest"},
      {"erase declined", {"--model", "KV41"}, {"--no", "erase"}, 1, 105, "erase-confirm"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim;
    ASSERT_TRUE(sim.start(QStringList{"--banner-every", "0.2"} + c.simOptions)) << sim.error();
    const CliRun run = RunCli(QStringList{"--json", "--port", sim.linkPath()} + c.command);
    const QList<QJsonObject> events = CheckedEvents(run);
    // Stops the test on a wrong status, since the checks below choose what to expect from
    // c.status.
    ASSERT_EQ(run.status, c.status) << run.out.toStdString();

    // The connection's way, in order (other states may come between).
    const QStringList states = Values(events, "state", "state");
    // Each search begins where the last state was found, which enforces the order. A missing state
    // sets this to -1, from which Qt looks at the last item only, so the failures after the first
    // may be mere consequences.
    qsizetype at = 0;
    for (const char *state :
         {"waiting-for-power-on", "uploading-loader", "attaching", "ready-packet"}) {
      at = states.indexOf(QLatin1String(state), at);
      EXPECT_GE(at, 0) << state << " in " << states.join(' ').toStdString();
    }
    EXPECT_EQ(Values(events, "model", "model"), QStringList{c.simOptions[1]});
    EXPECT_FALSE(Values(events, "log", "text").isEmpty());
    EXPECT_FALSE(Values(events, "status", "text").isEmpty());
    EXPECT_EQ(Values(events, "question", "id"),
              c.question ? QStringList{c.question} : QStringList{});
    EXPECT_EQ(Values(events, "question", "answer"),
              c.question ? QStringList{"false"} : QStringList{});

    if (c.command[0] == QLatin1String("flash") && c.status == 0) {
      // Only the image's length is compared, as the simulated flash may be larger than the image.
      EXPECT_EQ(sim.flash().left(image.size()), image);
    }
    const QJsonObject result = events.last();
    if (c.status == 0) {
      EXPECT_FALSE(result.contains(QStringLiteral("message")));
    } else {
      EXPECT_EQ(result.value(QStringLiteral("message")).toInt(), c.message);
      EXPECT_FALSE(result.value(QStringLiteral("text")).toString().isEmpty());
    }
  }
  // The backup case in the loop wrote this file, and it must equal the flash image that box was
  // started with, byte for byte.
  QFile backup(backupPath);
  ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
  EXPECT_EQ(backup.readAll(), old);
}

TEST(CliJson, AUsageErrorIsAResultToo) {
  // The port need not exist, because the unknown command is refused before any port is opened.
  const CliRun run = RunCli({"--json", "--port", "/tmp/kv-none", "fly"});
  EXPECT_EQ(run.status, 2);
  QString bad;
  const QList<QJsonObject> events = EventLines(run.out, bad);
  // Must stop the test when it fails, because the checks below index the first event.
  ASSERT_EQ(events.size(), 1) << run.out.toStdString();
  EXPECT_EQ(events[0].value(QStringLiteral("exit_status")).toInt(), 2);
  EXPECT_EQ(events[0].value(QStringLiteral("text")).toString(),
            QStringLiteral("unknown command 'fly'"));
}

} // namespace

// A port without an adapter (the simulator's pseudo-terminal): every field is there, the latency
// unknown rather than 0, no advice.
TEST(CliJson, PortsTellEachAdapterWithItsLatencyOrNull) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({})) << sim.error();
  const CliRun run =
      RunCli({"--json", "ports"}, {QStringLiteral("KELVAUP_PORTS=") + sim.linkPath()});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  const QList<QJsonObject> events = CheckedEvents(run);
  ASSERT_FALSE(events.isEmpty());
  QJsonObject port;
  for (const QJsonValue &p : events.last().value(QStringLiteral("ports")).toArray())
    if (p.toObject().value(QStringLiteral("port")).toString() == sim.linkPath())
      port = p.toObject();
  ASSERT_FALSE(port.isEmpty()) << run.out.toStdString();
  for (const char *field :
       {"description", "usb_id", "socket", "adapter", "driver", "latency_advice"})
    EXPECT_EQ(port.value(QLatin1String(field)), QJsonValue(QString())) << field;
  EXPECT_TRUE(port.value(QStringLiteral("latency_ms")).isNull());
}
