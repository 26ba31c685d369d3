#include "sim/SimState.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr int kMaxErrors = 100;
constexpr qsizetype kMaxListed = 10000;

QJsonObject withValue(QJsonObject object, const QString *first, const QString *last,
                      const QJsonValue &value) {
  if (first + 1 == last)
    object.insert(*first, value);
  else
    object.insert(*first, withValue(object.value(*first).toObject(), first + 1, last, value));
  return object;
}

QJsonValue valueAt(const QJsonObject &object, const QString *first, const QString *last) {
  const QJsonValue value = object.value(*first);
  return first + 1 == last ? value : valueAt(value.toObject(), first + 1, last);
}

} // namespace

SimState::SimState(const std::string &dir) : dir_(QString::fromStdString(dir)) {
  // A state directory that cannot hold the files would leave its readers with stale ones.
  if (enabled() && !QDir().mkpath(dir_))
    throw std::runtime_error("cannot create the state directory " + dir);
}

QString SimState::filePath(const QString &name) const {
  return dir_ + '/' + name;
}

void SimState::set(std::initializer_list<QString> path, const QJsonValue &value) {
  root_ = withValue(root_, path.begin(), path.end(), value);
}

void SimState::add(std::initializer_list<QString> path, qint64 delta) {
  const qint64 current = valueAt(root_, path.begin(), path.end()).toInteger();
  set(path, current + delta);
}

void SimState::append(std::initializer_list<QString> path, const QJsonValue &value) {
  QJsonArray list = valueAt(root_, path.begin(), path.end()).toArray();
  if (list.size() >= kMaxListed)
    return;
  list.append(value);
  set(path, list);
}

void SimState::addError(const QString &text) {
  QJsonArray errors = root_.value("errors").toArray();
  if (++errors_ > kMaxErrors)
    return;
  errors.append(errors_ == kMaxErrors ? QStringLiteral("(further errors not recorded)") : text);
  root_.insert("errors", errors);
}

void SimState::save() {
  if (!enabled())
    return;
  if (!root_.contains("errors"))
    root_.insert("errors", QJsonArray());
  const QByteArray json = QJsonDocument(root_).toJson(QJsonDocument::Indented);
  bool written = true;
  if (flash_ && flashDirty_) {
    const auto *data = reinterpret_cast<const char *>(flash_->data());
    const auto size = static_cast<qint64>(flash_->size());
    flashDirty_ = !WriteFileAtomically(filePath("flash.bin"), data, size);
    if (box_ > 0 &&
        !WriteFileAtomically(filePath(QStringLiteral("flash-%1.bin").arg(box_)), data, size))
      flashDirty_ = true;
    written = !flashDirty_;
  }
  written = WriteFileAtomically(filePath("state.json"), json.constData(), json.size()) && written;
  if (!written && !writeFailed_)
    std::fprintf(stderr, "kelvabox-sim: cannot write the state files in %s\n", qPrintable(dir_));
  writeFailed_ = !written;
}

bool WriteFileAtomically(const QString &path, const char *data, qint64 size) {
  const QString temporary = path + ".tmp";
  // A fresh file each time: truncating the old one would have the file system flush it.
  QFile::remove(temporary);
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data, size) != size) {
    file.remove();
    return false;
  }
  file.close();
  return MoveInPlace(temporary, path);
}

bool MoveInPlace(const QString &from, const QString &to) {
  const QByteArray source = from.toLocal8Bit();
  const QByteArray target = to.toLocal8Bit();
  // Renaming over an existing file makes ext4 write the new one to disk at once and discard the
  // old one's blocks: a disk round trip whose length depends on what else the machine writes.
  // Exchanging the two names is as atomic for a reader and leaves the old contents to be
  // dropped from the page cache.
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0)
    return ::unlink(source.constData()) == 0 || errno == ENOENT;
  return std::rename(source.constData(), target.constData()) == 0;
}
