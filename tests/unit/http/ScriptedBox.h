#pragma once
// A second-stage loader played by the test over a loopback TCP connection or the master side of
// a pseudo-terminal. It acts only when the job pumps messages (Step), so a test decides exactly
// what the job gets to see and when, and it records every byte the job sent. It leaves the
// serial upload's dummy request unanswered.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class ScriptedBox {
public:
  enum class Phase { Request, Head, Body, Report, Done };

  struct Script {
    QList<QByteArray> head{"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "\r\n"};
    QList<QByteArray> report{"*** 999 flash update successful\n"};
    Phase closeAt = Phase::Done; // TCP: the box closes the connection as it enters this phase
    // TCP: right after its last report line the box resets the connection, so the line and
    // the reset reach the PC together.
    bool resetAfterReport = false;
    // TCP: the box stops reading once this many bytes of the body are in, with a small
    // receive buffer, so the PC's sends soon find no room; -1: it reads everything.
    qsizetype readBodyUpTo = -1;
  };

  virtual ~ScriptedBox() = default;

  // Takes what arrived and answers it; called from the job's message pump.
  void Step();

  Script script;
  QByteArray received;
  bool stoppedReading = false; // readBodyUpTo was reached
  Phase phase = Phase::Request;
  // Runs whenever the box enters a phase, before it acts in it.
  std::function<void(Phase)> onPhase;

protected:
  virtual QByteArray Read() = 0;
  virtual void Write(const QByteArray &bytes) = 0;
  virtual void CloseConnection() {}

private:
  void Enter(Phase next);

  qsizetype bodyStart = 0;
  qsizetype contentLength = 0;
  qsizetype piece = 0;
};

class TcpBox : public ScriptedBox {
public:
  // Listens on 127.0.0.1, on a free port.
  explicit TcpBox(int backlog = 4);
  ~TcpBox() override;
  uint16_t Port() const { return port; }
  // A connection nobody takes: with a backlog of 0 the next one then never comes up.
  bool FillBacklog();

protected:
  QByteArray Read() override;
  void Write(const QByteArray &bytes) override;
  void CloseConnection() override;

private:
  int listener = -1;
  int connection = -1;
  int filler = -1;
  uint16_t port = 0;
};

class PtyBox : public ScriptedBox {
public:
  PtyBox();
  ~PtyBox() override;
  QString Path() const { return path; }
  // The box goes away: the serial line breaks under the job.
  void Vanish();
  // The box prints, whatever its script.
  void Write(const QByteArray &bytes) override;

protected:
  QByteArray Read() override;

private:
  int master = -1;
  QString path;
};
