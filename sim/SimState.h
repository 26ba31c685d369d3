#pragma once
// What the simulated box records for tests and curious users: state.json and flash.bin in the
// state directory. Both are written to a temporary file and renamed, so a reader never sees half
// a file. Keys are documented in docs/simulator.md.

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class SimState {
public:
  // Creates dir when it does not exist (std::runtime_error when it cannot); empty: nothing is
  // written.
  explicit SimState(const std::string &dir);

  void set(std::initializer_list<QString> path, const QJsonValue &value);
  void add(std::initializer_list<QString> path, qint64 delta = 1);
  void addError(const QString &text);
  // Appends value to the list at path; past kMaxListed entries only the count grows.
  void append(std::initializer_list<QString> path, const QJsonValue &value);
  void countFault(const QString &name) { add({"faults", name}); }

  // The flash whose contents flash.bin mirrors; written at the next save after markFlashDirty().
  void setFlash(const std::vector<uint8_t> *flash) { flash_ = flash; }
  void markFlashDirty() { flashDirty_ = true; }
  // From now on the flash is also kept as flash-<box>.bin, the file of this box alone.
  void setBox(int box) { box_ = box; }

  void save();
  bool enabled() const { return !dir_.isEmpty(); }
  QString filePath(const QString &name) const;

private:
  QString dir_;
  QJsonObject root_;
  const std::vector<uint8_t> *flash_ = nullptr;
  bool flashDirty_ = true;
  int box_ = 0; // 0: no file of its own
  int errors_ = 0;
  bool writeFailed_ = false; // told on stderr once until a write succeeds again
};

// Writes name.tmp and puts it in the place of name in one step; the old contents go.
bool WriteFileAtomically(const QString &path, const char *data, qint64 size);
// Puts the file `from` in the place of `to` in one step, without forcing either to disk; the
// old contents of `to` go.
bool MoveInPlace(const QString &from, const QString &to);
