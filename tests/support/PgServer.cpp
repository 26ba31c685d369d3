#include "PgServer.h"

#include "fleet/Database.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUrl>

#include <unistd.h>

namespace {

constexpr int kProgramWaitMs = 120000;

QString NewPassword() {
  return QString::number(QRandomGenerator::system()->generate64(), 36) +
         QString::number(QRandomGenerator::system()->generate64(), 36);
}

// The newest server programs Debian installed.
QString ServerPrograms() {
  const QDir versions(QStringLiteral("/usr/lib/postgresql"));
  QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  std::sort(found.begin(), found.end(),
            [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
  for (auto it = found.crbegin(); it != found.crend(); ++it) {
    const QString bin = versions.filePath(*it + QStringLiteral("/bin"));
    if (QFile::exists(bin + QStringLiteral("/initdb")) &&
        QFile::exists(bin + QStringLiteral("/pg_ctl")))
      return bin;
  }
  return {};
}

// A port on 127.0.0.1 that nothing listens on now.
int FreeLoopbackPort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

PgServer::PgServer(Listen listen) : listen_(listen) {
  bin_ = ServerPrograms();
  if (bin_.isEmpty()) {
    skipReason_ = QStringLiteral("needs Debian's PostgreSQL server (initdb, pg_ctl under "
                                 "/usr/lib/postgresql; scripts/setup.sh installs postgresql)");
    return;
  }
  asNobody_ = ::geteuid() == 0;
  if (!make())
    stop();
}

PgServer::~PgServer() {
  stop();
  if (watcher_) {
    // The watcher's pipe closes: it finds the server stopped and removes the folder.
    watcher_->closeWriteChannel();
    watcher_->waitForFinished(kProgramWaitMs);
  }
}

QString PgServer::host() const {
  return listen_ == Listen::Loopback ? QStringLiteral("127.0.0.1") : dir_.filePath("server");
}

QString PgServer::uri() const {
  // One arg() for both: the encoded host's "%2F" must not be taken for a placeholder.
  return QStringLiteral("postgresql://bench@/kelvaup?host=%1&port=%2")
      .arg(QString::fromUtf8(QUrl::toPercentEncoding(host())), QString::number(port_));
}

QString PgServer::keyValues() const {
  return QStringLiteral("host=%1 port=%2 dbname=kelvaup user=bench").arg(host()).arg(port_);
}

QString PgServer::passwordFile() const {
  return dir_.filePath("pgpass");
}

QString PgServer::log() const {
  QFile file(dir_.filePath("server/log"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::optional<QString> PgServer::runAsServer(const QString &program, const QStringList &arguments,
                                             const QByteArray &input) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  const QString path =
      program.contains(QLatin1Char('/')) ? program : bin_ + QLatin1Char('/') + program;
  if (asNobody_)
    process.start(QStringLiteral("setpriv"),
                  QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", path} +
                      arguments);
  else
    process.start(path, arguments);
  if (!process.waitForStarted(kProgramWaitMs))
    return program + QStringLiteral(": ") + process.errorString();
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(kProgramWaitMs)) {
    process.kill();
    process.waitForFinished(kProgramWaitMs);
    return program + QStringLiteral(" did not end");
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return program + QStringLiteral(": ") + QString::fromUtf8(process.readAll());
  return std::nullopt;
}

bool PgServer::make() {
  if (!dir_.isValid()) {
    error_ = QStringLiteral("no temporary folder");
    return false;
  }
  const QString server = dir_.filePath("server");
  if (asNobody_) {
    // The server's user passes through the test's folder into its own one.
    QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ExeOther);
    if (QProcess::execute(QStringLiteral("install"),
                          {"-d", "-o", "nobody", "-g", "nogroup", "-m", "0700", server}) != 0) {
      error_ = QStringLiteral("install -d could not make the server's folder for nobody");
      return false;
    }
  } else if (!QDir().mkpath(server)) {
    error_ = QStringLiteral("no folder for the server");
    return false;
  }
  const QString admin = NewPassword();
  const QString bench = NewPassword();
  // The passwords go to initdb through its standard input and to the clients in a password file.
  QFile pgpass(passwordFile());
  if (!pgpass.open(QIODevice::WriteOnly) ||
      !pgpass.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
      pgpass.write(QStringLiteral("*:*:*:admin:%1\n*:*:*:bench:%2\n").arg(admin, bench).toUtf8()) <
          0) {
    error_ = QStringLiteral("no password file");
    return false;
  }
  pgpass.close();
  qputenv("PGPASSFILE", passwordFile().toUtf8());
  // initdb reads the password from a file: one of the server's user, only for the moment.
  if (auto failed = runAsServer(
          QStringLiteral("/bin/sh"),
          {"-c",
           "umask 077 && cat >\"$1/password\" && \"$2/initdb\" -D \"$1/data\" -U admin "
           "--pwfile=\"$1/password\" --auth=scram-sha-256 -E UTF8 --no-sync --locale=C.UTF-8; "
           "status=$?; rm -f \"$1/password\"; exit $status",
           "initdb", server, bin_},
          admin.toUtf8())) {
    error_ = *failed;
    return false;
  }
  if (listen_ == Listen::Loopback && (port_ = FreeLoopbackPort()) == 0) {
    error_ = QStringLiteral("no free port on 127.0.0.1");
    return false;
  }
  // Stops the server and removes the folder when this process ends without doing so itself.
  watcher_ = std::make_unique<QProcess>();
  const QString stopAs = asNobody_ ? QStringLiteral("setpriv --reuid=nobody --regid=nogroup "
                                                    "--clear-groups -- ")
                                   : QString();
  watcher_->start(QStringLiteral("sh"),
                  {"-c",
                   QStringLiteral("cat >/dev/null; %1\"$1/pg_ctl\" -D \"$2/data\" -m "
                                  "immediate -w -t 60 stop >/dev/null 2>&1; rm -rf \"$3\"")
                       .arg(stopAs),
                   "watcher", bin_, server, dir_.path()});
  if (!watcher_->waitForStarted(kProgramWaitMs) || !start())
    return false;
  kelvaup::fleet::Database database(kelvaup::fleet::Target{
      QStringLiteral("host=%1 port=%2 dbname=postgres user=admin").arg(host()).arg(port_), {}});
  if (auto problem = database.open()) {
    error_ = *problem;
    return false;
  }
  // The bench's role gets its password as a parameter, never as text in a statement.
  for (const auto &[sql, parameters] : std::vector<std::pair<const char *, QStringList>>{
           {"SELECT set_config('kv.password', $1, false)", {bench}},
           {"CREATE ROLE bench LOGIN", {}},
           {"DO $$BEGIN EXECUTE format('ALTER ROLE bench PASSWORD %L', "
            "current_setting('kv.password')); END$$",
            {}},
           {"CREATE DATABASE kelvaup OWNER bench", {}}}) {
    const kelvaup::fleet::Reply reply = database.run(sql, parameters);
    if (!reply.ok()) {
      error_ = reply.problem;
      return false;
    }
  }
  return true;
}

bool PgServer::start() {
  const QString server = dir_.filePath("server");
  const QString options =
      listen_ == Listen::Loopback
          ? QStringLiteral("-c listen_addresses=127.0.0.1 -c unix_socket_directories='' -p %1")
                .arg(port_)
          : QStringLiteral("-c listen_addresses='' -c unix_socket_directories=%1 -p %2")
                .arg(server)
                .arg(port_);
  if (auto failed = runAsServer(QStringLiteral("pg_ctl"),
                                {"-D", server + QStringLiteral("/data"), "-l",
                                 server + QStringLiteral("/log"), "-w", "-t", "60", "-o",
                                 options + QStringLiteral(" -c fsync=off"), "start"})) {
    error_ = *failed + log();
    return false;
  }
  running_ = true;
  return true;
}

bool PgServer::stop() {
  if (!running_)
    return true;
  running_ = false;
  if (auto failed = runAsServer(QStringLiteral("pg_ctl"), {"-D", dir_.filePath("server/data"), "-m",
                                                           "fast", "-w", "-t", "60", "stop"})) {
    error_ = *failed;
    return false;
  }
  return true;
}
