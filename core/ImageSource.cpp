#include "core/ImageSource.h"

#include "core/JobText.h"
#include "data/SuppliedData.h"
#include "platform/files/FileDetails.h"
#include "support/crc32.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>

namespace kelvaup::core {

using platform::CurrentFileSize;
using platform::FileOpenError;
using platform::OpenReadOnly;
using platform::ReadOnlyFile;

namespace {

// The checksum function takes at most this many bytes a call.
constexpr int64_t kCrcStep = 32 * 1024;

uint32_t Checksum(uint32_t reg, const QByteArray &bytes) {
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
  for (int64_t at = 0; at < bytes.size(); at += kCrcStep)
    reg = support::UpdateCrc32Msb(reg, data + at,
                                  uint16_t(std::min<int64_t>(kCrcStep, bytes.size() - at)));
  return reg;
}

// The box's register over bytes, followed by padding bytes 0xFF.
uint32_t BoxCrc(uint32_t reg, const QByteArray &bytes, int64_t padding = 0) {
  reg = support::UpdateCrc32Long(reg, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                 size_t(bytes.size()));
  if (padding > 0)
    reg = BoxCrc(reg, QByteArray(qsizetype(padding), char(0xFF)));
  return reg;
}

} // namespace

// OpenReadOnly reads unbuffered: each block comes from the file as it is sent, so a change shows.
std::variant<ImageSource, ImageOpenError> ImageSource::OpenFile(const QString &path) {
  auto opened = OpenReadOnly(path);
  if (const auto *error = std::get_if<FileOpenError>(&opened))
    return ImageOpenError{error->code, error->description};
  ReadOnlyFile &file = std::get<ReadOnlyFile>(opened);
  ImageSource source;
  source.file_ = std::move(file.file);
  source.path_ = path;
  source.size_ = file.size;
  return source;
}

ImageSource ImageSource::SecondStage() {
  ImageSource source;
  source.builtIn_ = data::LoadSuppliedFile(QStringLiteral("second-stage.bin"));
  source.size_ = source.builtIn_.size();
  return source;
}

bool ImageSource::hasMagicAt(int64_t offset) {
  QByteArray head;
  if (file_) {
    if (!file_->seek(offset))
      throw ImageReadError(FileProblem(path_, file_->errorString()).toStdString());
    head = file_->read(2);
  } else {
    head = builtIn_.mid(offset, 2);
  }
  return head.size() == 2 && static_cast<uint8_t>(head[0]) == 0x19 &&
         static_cast<uint8_t>(head[1]) == 0x85;
}

void ImageSource::rewind() {
  position_ = 0;
  passCrc_ = 0xFFFFFFFF;
  passEnded_ = false;
  if (file_ && !file_->seek(0))
    throw ImageReadError(FileProblem(path_, file_->errorString()).toStdString());
}

uint32_t ImageSource::measure(const std::function<void(int64_t done)> &beforePiece) {
  rewind();
  uint32_t record = 0xFFFFFFFF;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  do { // an empty image too has its measure
    if (beforePiece)
      beforePiece(position_);
    const QByteArray piece = nextBlock(kMeasurePiece);
    record = support::UpdateCrc32Long(record, reinterpret_cast<const uint8_t *>(piece.constData()),
                                      size_t(piece.size()));
    hash.addData(piece);
  } while (position_ < size_);
  recordCrc_ = ~record;
  if (flashCrcs_.sectorSize > 0)
    flashCrcs_.image = record; // the box's register over the image is the record's, uncomplemented
  const uint32_t crc = passCrc_;
  sha256_ = hash.result();
  if (pinned_ && *pinned_ != sha256_)
    throw ImageChangedError();
  rewind();
  return crc;
}

QByteArray ImageSource::nextBlock(int maxBytes) {
  if (passEnded_) {
    if (afterLastBlock)
      afterLastBlock();
    return {};
  }
  const int64_t wanted = std::min<int64_t>(maxBytes, size_ - position_);
  const QByteArray block = file_ ? readFile(wanted) : builtIn_.mid(position_, wanted);
  if (!measuredCrc_ && flashCrcs_.sectorSize > 0)
    addToFlashCrcs(block);
  position_ += wanted;
  passCrc_ = Checksum(passCrc_, block);
  if (position_ == size_) {
    passEnded_ = true;
    if (file_)
      endOfPass();
  }
  return block;
}

QByteArray ImageSource::readFile(int64_t count) {
  errno = 0;
  const QByteArray block = file_->read(count);
  if (block.size() == count)
    return block;
  const int error = errno;
  // A file that ends early was cut short under us; otherwise reading itself failed.
  if (CurrentFileSize(*file_) != size_)
    throw ImageChangedError();
  const QString description = error != 0 ? qt_error_string(error) : file_->errorString();
  throw ImageReadError(FileProblem(path_, description).toStdString());
}

// The whole image was read: the first time it is the measure, later it must equal it. A file
// that grew is no longer the measured image either.
void ImageSource::endOfPass() {
  if (!measuredCrc_) {
    measuredCrc_ = passCrc_;
    return;
  }
  if (passCrc_ != *measuredCrc_ || CurrentFileSize(*file_) != size_)
    throw ImageChangedError();
}

void ImageSource::addToFlashCrcs(const QByteArray &block) {
  const int64_t sector = flashCrcs_.sectorSize;
  for (int64_t at = 0; at < block.size();) {
    const int64_t offset = position_ + at;
    if (offset % sector == 0)
      flashCrcs_.sectors.push_back(0xFFFFFFFF);
    const int64_t count = std::min<int64_t>(block.size() - at, sector - offset % sector);
    const bool last = offset + count == size_;
    const int64_t padding = last ? sector - (offset + count) % sector : 0;
    const QByteArray piece = block.mid(at, count);
    flashCrcs_.sectors.back() = BoxCrc(flashCrcs_.sectors.back(), piece, padding % sector);
    flashCrcs_.whole = BoxCrc(flashCrcs_.whole, piece, padding % sector);
    at += count;
  }
}

QByteArray ImageSource::readMeasuredAt(int64_t offset, int64_t count) {
  const int64_t sector = flashCrcs_.sectorSize;
  if (!file_->seek(offset))
    throw ImageReadError(FileProblem(path_, file_->errorString()).toStdString());
  const QByteArray bytes = readFile(count);
  if (CurrentFileSize(*file_) != size_)
    throw ImageChangedError();
  for (int64_t at = 0; at < count; at += sector) {
    const QByteArray piece = bytes.mid(at, sector);
    const bool last = offset + at + piece.size() == size_;
    const int64_t padding = last ? (sector - size_ % sector) % sector : 0;
    if (BoxCrc(0xFFFFFFFF, piece, padding) != flashCrcs_.sectors.at(size_t((offset + at) / sector)))
      throw ImageChangedError();
  }
  return bytes;
}

void ImageSource::close() {
  if (file_)
    file_->close();
}

} // namespace kelvaup::core
