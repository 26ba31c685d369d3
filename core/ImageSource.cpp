#include "ImageSource.h"

#include "SuppliedData.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::variant<ImageSource, int> ImageSource::OpenFile(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return error;
  }
  ImageSource source;
  source.file_ = std::make_unique<QFile>();
  // Unbuffered: each block comes from the file as it is sent, not from a read-ahead copy.
  if (!source.file_->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                          QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return EBADF;
  }
  source.size_ = info.st_size;
  return source;
}

ImageSource ImageSource::SecondStage() {
  ImageSource source;
  source.builtIn_ = LoadSuppliedFile(QStringLiteral("second-stage.bin"));
  source.size_ = source.builtIn_.size();
  return source;
}

bool ImageSource::hasMagicAt(int64_t offset) {
  QByteArray head;
  if (file_) {
    if (!file_->seek(offset))
      throw ImageReadError("cannot seek in the image file");
    head = file_->read(2);
  } else {
    head = builtIn_.mid(offset, 2);
  }
  return head.size() == 2 && static_cast<uint8_t>(head[0]) == 0x19 &&
         static_cast<uint8_t>(head[1]) == 0x85;
}

void ImageSource::rewind() {
  position_ = 0;
  if (file_ && !file_->seek(0))
    throw ImageReadError("cannot seek in the image file");
}

QByteArray ImageSource::nextBlock(int maxBytes) {
  const int64_t wanted = std::min<int64_t>(maxBytes, size_ - position_);
  const QByteArray block = file_ ? file_->read(wanted) : builtIn_.mid(position_, wanted);
  if (block.size() != wanted)
    throw ImageReadError("the image file could not be read to its end");
  position_ += wanted;
  return block;
}

void ImageSource::close() {
  if (file_)
    file_->close();
}
