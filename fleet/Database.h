#pragma once
// One connection to the record's database. The only part of the program that speaks the
// database client library (its header stays in Database.cpp); every call has a bound: the
// connect and every statement end within kCallBound, by the library's non-blocking calls and a
// wait on its socket, so neither the window's thread nor the terminal's event loop is ever held
// longer. Every statement goes with its parameters apart from its text.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kelvaup::fleet {

// The longest a connect or one statement may take; the connect time-out the server is given too.
inline constexpr std::chrono::seconds kCallBound{5};

// A record given as a database address: a URI (postgresql://USER@HOST[:PORT]/DB) or the
// client's key=value form, checked.
struct Target {
  QString given;
  QString shown; // what may be shown and logged: host, port, database, user; never a password
};

// Whether a record's text names a database rather than a file: a postgresql:// or postgres://
// URI, or key=value options the client library knows ("host=... dbname=...").
bool NamesDatabase(const QString &record);

// The database address text gives, or why it cannot serve, in words that say what to do (a
// password in it, SSL asked of a client built without it).
struct TargetCheck {
  std::optional<Target> target;
  QString problem;
};
TargetCheck CheckTarget(const QString &text);

// A statement's outcome: its rows, each field as text (a null QString for SQL's NULL), or what
// went wrong.
struct Reply {
  std::vector<QStringList> rows;
  QString problem;
  bool ok() const { return problem.isNull(); }
  // The first field of the first row, or a null string.
  QString value() const { return rows.empty() || rows[0].isEmpty() ? QString() : rows[0][0]; }
};

class Database {
public:
  explicit Database(Target target);
  ~Database();
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  const Target &target() const { return target_; }
  // Connects unless connected; the problem, or none. A connection the server or the network
  // ended is made anew.
  std::optional<QString> open();
  bool isOpen() const;
  // How many connections were made so far: a new number is a new session, which holds nothing
  // of the ones before.
  int sessions() const { return sessions_; }
  // One statement on the open connection, its parameters $1, $2... as text (NULLIF($n, '')
  // makes an empty one NULL where a column needs it). A connection lost on the way is closed and
  // stays closed until the next open(), so no statement of a transaction runs outside it.
  Reply run(const QByteArray &sql, const QStringList &parameters = {});
  // Ends the connection: the server ends the session, and with it what the session held.
  void close();

private:
  struct Link;
  Target target_;
  std::unique_ptr<Link> link_;
  QString lost_; // why the last connection ended
  int sessions_ = 0;
};

} // namespace kelvaup::fleet
