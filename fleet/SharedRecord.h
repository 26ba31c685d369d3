#pragma once
// The record of a line of benches in its database: each box's line (stored once, whatever is
// sent again), the flashed-before lookup over every bench, and orders shared by the benches.
// A bench claims a box of an order before the box's job starts and settles it at the box's end.
// A claim is an advisory lock of the bench's database session, so a bench that is killed or
// cut off loses its claims as soon as the server sees its session end. Lines the database
// cannot take go into the bench's journal and are sent when it answers again.

#include "fleet/Database.h"
#include "fleet/Journal.h"
#include "fleet/RecordLine.h"

#include <QDateTime>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace kelvaup::fleet {

// A value, or why there is none (in the system's or the database's words).
template <class T> struct Outcome {
  std::optional<T> value;
  QString problem;
};

// Where a box's line went.
enum class Kept { InDatabase, InJournal };

struct Claim {
  int order = 0;
  int slot = 0; // 1 to the order's copies: the advisory lock's second key
};

// Why no box of an order can be claimed now.
enum class NoClaim {
  Filled,     // the order's copies are done
  AllUnderWay // the rest are under way on benches; one may be given back
};

struct OrderCount {
  int copies = 0;
  int done = 0;
  int underWay = 0;
  int over = 0; // done after the order was filled (by a bench that was cut off meanwhile)
};
// "412 of 500 done, 3 under way", in the current language.
QString CountText(const OrderCount &count);

class SharedRecord {
public:
  SharedRecord(Target target, Journal journal);

  const Target &target() const { return database_.target(); }
  // Connects, makes or upgrades the tables and sends what the journal holds; the problem, or
  // none.
  std::optional<QString> open();

  // Stores a box's line, or keeps it in the journal while the database does not answer (with
  // the reason as the problem); no value when neither took it (a line the database refuses is
  // set aside beside the journal). A line of an order is counted
  // there as done, or as over the order when its copies were done already.
  // A line without a run id gets one, a line without a bench this PC's host name.
  Outcome<Kept> append(RecordLine line);
  // Sends the journal's lines; how many the database took now.
  Outcome<int> sendJournal();
  // The latest line that shows the box flashed successfully with this image, on any bench: by
  // SHA-256 where both sides have one, else by CRC-32. None without a box id.
  Outcome<std::optional<RecordLine>> earlierFlash(const QString &boxId, const QString &crc32,
                                                  const QString &sha256);
  // Every line from since on (all lines for an invalid since), oldest first; needs no more than
  // the right to read, and finds none where no bench has made the tables yet.
  Outcome<std::vector<RecordLine>> lines(const QDateTime &since);

  // The order named so for this image, made with copies when missing (an existing one keeps its
  // own count): its id.
  Outcome<int> order(const QString &name, const QString &imageHash, int copies);
  // Claims one box of the order for this bench, or says why none is free.
  Outcome<std::variant<Claim, NoClaim>> claim(int order);
  // The box's end: its line (counted as done when ok), and the claim given back. Where the
  // database does not answer, the line goes into the journal and the claim is gone with the
  // session.
  Outcome<Kept> settle(const Claim &claim, RecordLine line);
  // A claim whose box never started, given back.
  void giveBack(const Claim &claim);
  Outcome<OrderCount> count(int order);

private:
  // Connects unless connected; a new session holds none of the claims of the one before.
  std::optional<QString> connect();
  // The line into the table, in a transaction of its own.
  std::optional<QString> store(const RecordLine &line);
  std::optional<QString> inTransaction(const std::function<std::optional<QString>()> &work);
  // Keeps a line the database refused beside the journal, where nothing sends it again; says so.
  QString setAside(const RecordLine &line, const QString &why);

  Database database_;
  Journal journal_;
  Journal refused_; // the journal's name + ".refused"
  // The claims this session holds: the server gives a lock that the session holds already
  // again, so a second port of this bench must never be given the same box.
  std::set<std::pair<int, int>> held_;
};

} // namespace kelvaup::fleet
