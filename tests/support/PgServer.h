#pragma once
// A real PostgreSQL server for one test: Debian's server programs, a cluster made with initdb in
// a temporary folder, SCRAM passwords (given through a password file, as the benches give
// theirs), a socket in that folder (or 127.0.0.1 and a free port for a peer outside the test's
// process). Run as root, the server runs as `nobody` (initdb refuses root). It is stopped on
// every exit path: by the object going away, and by a watcher that stops it and removes the
// folder when the test's process ends without that (the watcher reads a pipe only this process
// holds).

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class PgServer {
public:
  enum class Listen { Socket, Loopback };
  explicit PgServer(Listen listen = Listen::Socket);
  ~PgServer();
  PgServer(const PgServer &) = delete;
  PgServer &operator=(const PgServer &) = delete;

  // Why there is no server: the programs are missing (skipReason) or it did not start (error).
  const QString &skipReason() const { return skipReason_; }
  const QString &error() const { return error_; }
  bool running() const { return running_; }

  // The bench's role (`bench`, owner of the database `kelvaup`): a URI without any password.
  QString uri() const;
  // The same as key=value options.
  QString keyValues() const;
  // The password file that holds both roles' passwords (PGPASSFILE is set to it).
  QString passwordFile() const;
  int port() const { return port_; }

  // Stops the server and starts it again on the same folder and port; false on failure.
  bool stop();
  bool start();
  // The server's log so far.
  QString log() const;

private:
  bool make();
  // Runs a server program (as the server's user); its output on failure, none on success.
  std::optional<QString> runAsServer(const QString &program, const QStringList &arguments,
                                     const QByteArray &input = {});
  QString host() const;

  Listen listen_;
  QTemporaryDir dir_;
  QString bin_;
  QString skipReason_;
  QString error_;
  int port_ = 5432;
  bool asNobody_ = false;
  bool running_ = false;
  std::unique_ptr<QProcess> watcher_;
};
