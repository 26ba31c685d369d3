#include "fleet/Database.h"

#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "platform/SocketWait.h"

#include <libpq-fe.h>

#include <QRegularExpression>

namespace kelvaup::fleet {

using Clock = std::chrono::steady_clock;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;
using platform::SocketNeed;
using platform::SocketReadyWithin;

namespace {

struct OptionsFree {
  void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

struct ResultClear {
  void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// The library's own words, without the line break it ends them with.
QString Words(const char *text) {
  return QString::fromUtf8(text).trimmed();
}

// text's options as the library reads it (a URI or key=value pairs), or its reason.
std::pair<Options, QString> Parse(const QString &text) {
  char *error = nullptr;
  Options options(PQconninfoParse(text.toUtf8().constData(), &error));
  QString why;
  if (error) {
    why = Words(error);
    PQfreemem(error);
  }
  return {std::move(options), why};
}

QString OptionOf(const Options &options, const char *keyword) {
  for (const PQconninfoOption *o = options.get(); o && o->keyword; ++o)
    if (qstrcmp(o->keyword, keyword) == 0)
      return o->val ? QString::fromUtf8(o->val) : QString();
  return {};
}

// The address without anything secret: user, host, port and database, as a URI would put them.
QString Shown(const Options &options) {
  const QString user = OptionOf(options, "user");
  QString host = OptionOf(options, "host");
  if (host.isEmpty())
    host = OptionOf(options, "hostaddr");
  const QString port = OptionOf(options, "port");
  const QString service = OptionOf(options, "service");
  QString shown =
      QStringLiteral("postgresql://%1%2%3/%4")
          .arg(user.isEmpty() ? QString() : user + QLatin1Char('@'), host,
               port.isEmpty() ? QString() : QLatin1Char(':') + port, OptionOf(options, "dbname"));
  if (!service.isEmpty())
    shown += QStringLiteral("?service=") + service;
  return shown;
}

// text with whatever could be a password replaced: the library's reason for refusing an address
// may quote the address, or a piece of it.
QString Scrubbed(QString text) {
  static const QRegularExpression userinfo(QStringLiteral("(://[^/@?]*?):[^@/?]*@"));
  static const QRegularExpression keyword(
      QStringLiteral("(password\\s*=\\s*)('(\\\\.|[^'])*'?|[^\\s&\"]*)"),
      QRegularExpression::CaseInsensitiveOption);
  return text.replace(userinfo, QStringLiteral("\\1:...@"))
      .replace(keyword, QStringLiteral("\\1..."));
}

bool AsksForSsl(const QString &sslmode) {
  return sslmode == QLatin1String("require") || sslmode == QLatin1String("verify-ca") ||
         sslmode == QLatin1String("verify-full");
}

} // namespace

bool NamesDatabase(const QString &record) {
  static const QRegularExpression uri(QStringLiteral("^postgres(ql)?://"),
                                      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression keyValue(QStringLiteral("^\\s*([a-z_]+)\\s*="));
  if (uri.match(record).hasMatch())
    return true;
  // A file whose name looks like an option is still a file unless its first word is one of the
  // library's options; whether the rest reads is CheckTarget's to tell.
  const QString first = keyValue.match(record).captured(1);
  const Options known(PQconndefaults());
  for (const PQconninfoOption *o = known.get(); !first.isEmpty() && o && o->keyword; ++o)
    if (first == QLatin1String(o->keyword))
      return true;
  return false;
}

TargetCheck CheckTarget(const QString &text) {
  const auto [options, why] = Parse(text);
  if (!options)
    return {std::nullopt, FormatText(Text(Msg::FleetBadTarget), {Scrubbed(text), Scrubbed(why)})};
  const QString shown = Shown(options);
  if (!OptionOf(options, "password").isEmpty())
    return {std::nullopt, FormatText(Text(Msg::FleetPasswordGiven), {shown})};
  // A client built without SSL (the Windows one) would refuse it in words of its own that do
  // not say what to do instead.
  if (AsksForSsl(OptionOf(options, "sslmode")) && PQsslAttribute(nullptr, "library") == nullptr)
    return {std::nullopt, FormatText(Text(Msg::FleetNoSsl), {shown})};
  return {Target{text, shown}, {}};
}

struct Database::Link {
  PGconn *connection = nullptr;
  ~Link() { PQfinish(connection); }
};

Database::Database(Target target) : target_(std::move(target)) {}

Database::~Database() = default;

bool Database::isOpen() const {
  return link_ && PQstatus(link_->connection) == CONNECTION_OK;
}

void Database::close() {
  link_.reset();
}

namespace {

// Waits for the socket until the deadline; false when it ran out.
bool Ready(PGconn *connection, SocketNeed need, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 && SocketReadyWithin(PQsocket(connection), need, left);
}

QString NoAnswer() {
  return FormatText(Text(Msg::FleetNoAnswer), {qlonglong(kCallBound.count())});
}

} // namespace

std::optional<QString> Database::open() {
  if (isOpen())
    return std::nullopt;
  close();
  lost_.clear();
  const QByteArray bound = QByteArray::number(qlonglong(kCallBound.count()));
  const QByteArray given = target_.given.toUtf8();
  // Ours first: what the address itself says wins (the library takes the later of two).
  const char *const keywords[] = {"connect_timeout",  "keepalives",
                                  "keepalives_idle",  "keepalives_interval",
                                  "keepalives_count", "fallback_application_name",
                                  "dbname",           nullptr};
  const char *const values[] = {bound.constData(), "1",    "10", "5", "3", "kelvaup",
                                given.constData(), nullptr};
  link_ = std::make_unique<Link>();
  link_->connection = PQconnectStartParams(keywords, values, 1);
  PGconn *connection = link_->connection;
  if (!connection) {
    close();
    return FormatText(Text(Msg::FleetNotReached), {target_.shown, QStringLiteral("out of memory")});
  }
  const auto deadline = Clock::now() + kCallBound;
  // Bounded by the deadline: every round waits on the socket for what is left of it.
  PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
  while (PQstatus(connection) != CONNECTION_BAD && polled != PGRES_POLLING_OK &&
         polled != PGRES_POLLING_FAILED) {
    if (!Ready(connection, polled == PGRES_POLLING_READING ? SocketNeed::Read : SocketNeed::Write,
               deadline)) {
      close();
      return FormatText(Text(Msg::FleetNotReached), {target_.shown, NoAnswer()});
    }
    polled = PQconnectPoll(connection);
  }
  if (PQstatus(connection) != CONNECTION_OK) {
    const QString why = Words(PQerrorMessage(connection));
    close();
    return FormatText(Text(Msg::FleetNotReached), {target_.shown, why});
  }
  PQsetnonblocking(connection, 1);
  // The server's notices ("already exists, skipping") are not the user's business.
  PQsetNoticeProcessor(
      connection, [](void *, const char *) {}, nullptr);
  ++sessions_;
  // The server's side of the session ends when the bench's PC is cut off, not hours later: the
  // session holds the bench's claims.
  const Reply set = run(
      "SELECT set_config('tcp_keepalives_idle', $1, false), "
      "set_config('tcp_keepalives_interval', $2, false), "
      "set_config('tcp_keepalives_count', $3, false), "
      "set_config('tcp_user_timeout', $4, false)",
      {QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("3"), QStringLiteral("25000")});
  // A server that cannot set them still serves; a connection lost on the way does not.
  if (!set.ok() && !isOpen())
    return FormatText(Text(Msg::FleetNotReached), {target_.shown, set.problem});
  return std::nullopt;
}

Reply Database::run(const QByteArray &sql, const QStringList &parameters) {
  // Never connected anew here: a statement of a transaction must not run outside it.
  if (!isOpen())
    return {{},
            lost_.isNull() ? FormatText(Text(Msg::FleetNotReached), {target_.shown, NoAnswer()})
                           : lost_};
  PGconn *connection = link_->connection;
  std::vector<QByteArray> texts;
  std::vector<const char *> values;
  texts.reserve(size_t(parameters.size()));
  for (const QString &parameter : parameters) {
    texts.push_back(parameter.toUtf8());
    values.push_back(texts.back().constData());
  }
  const auto deadline = Clock::now() + kCallBound;
  // What the connection's end or the bound leaves: the connection is gone, the next call makes it
  // anew.
  const auto lost = [&](const QString &why) {
    close();
    lost_ = why;
    return Reply{{}, why};
  };
  if (!PQsendQueryParams(connection, sql.constData(), int(values.size()), nullptr, values.data(),
                         nullptr, nullptr, 0))
    return lost(Words(PQerrorMessage(connection)));
  for (int flushed; (flushed = PQflush(connection)) != 0;) {
    if (flushed < 0)
      return lost(Words(PQerrorMessage(connection)));
    if (!Ready(connection, SocketNeed::Write, deadline))
      return lost(NoAnswer());
  }
  Reply reply;
  for (;;) {
    while (PQisBusy(connection)) {
      if (!Ready(connection, SocketNeed::Read, deadline))
        return lost(NoAnswer());
      if (!PQconsumeInput(connection))
        return lost(Words(PQerrorMessage(connection)));
    }
    const Result result(PQgetResult(connection));
    if (!result)
      break;
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_TUPLES_OK) {
      for (int row = 0; row < PQntuples(result.get()); ++row) {
        QStringList fields;
        for (int column = 0; column < PQnfields(result.get()); ++column)
          fields << (PQgetisnull(result.get(), row, column)
                         ? QString()
                         : QString::fromUtf8(PQgetvalue(result.get(), row, column)));
        reply.rows.push_back(fields);
      }
    } else if (status != PGRES_COMMAND_OK && reply.problem.isNull()) {
      reply.problem = Words(PQresultErrorMessage(result.get()));
    }
  }
  if (PQstatus(connection) != CONNECTION_OK) {
    const QString why = reply.problem.isNull() ? Words(PQerrorMessage(connection)) : reply.problem;
    return lost(why);
  }
  return reply;
}

} // namespace kelvaup::fleet
