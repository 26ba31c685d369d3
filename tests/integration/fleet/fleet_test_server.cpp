// A PostgreSQL test server on 127.0.0.1 for a peer outside this build (the Windows programs under
// Wine): prints the record's URI and the password file's path, one a line, and stops the server
// when its standard input ends, after printing how many box lines the database holds.

#include "tests/support/PgServer.h"

#include "fleet/Database.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  PgServer server(PgServer::Listen::Loopback);
  if (!server.running()) {
    std::fprintf(stderr, "fleet-test-server: %s\n",
                 qPrintable(server.skipReason().isEmpty() ? server.error() : server.skipReason()));
    return 1;
  }
  std::printf("%s\n%s\n", qPrintable(server.uri()), qPrintable(server.passwordFile()));
  std::fflush(stdout);
  while (std::fgetc(stdin) != EOF) {
  }
  kelvaup::fleet::Database database(kelvaup::fleet::Target{server.uri(), server.uri()});
  const auto problem = database.open();
  const kelvaup::fleet::Reply lines =
      problem ? kelvaup::fleet::Reply{{}, *problem}
              : database.run("SELECT count(*) FROM box_lines WHERE bench = $1",
                             {QStringLiteral("windows-test")});
  if (!lines.ok()) {
    std::fprintf(stderr, "fleet-test-server: %s\n", qPrintable(lines.problem));
    return 1;
  }
  std::printf("lines from windows-test: %s\n", qPrintable(lines.value()));
  return 0;
}
