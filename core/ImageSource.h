#pragma once
// The image a flash job sends: a file the user chose, or the built-in second-stage loader.
//
// A file can change while it is sent (a build writing the next image over it). The first pass
// that reads the whole image is its measure; a later pass that reads it to the end is checked
// against that measure before its last block is handed out, so a changed image never reaches
// the box whole.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace kelvaup::core {

// Reading an opened image failed; what() is the file's name and the system's description.
class ImageReadError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The image file's bytes or size differ from what the measuring pass read.
class ImageChangedError : public std::runtime_error {
public:
  ImageChangedError() : std::runtime_error("the image file changed while it was being sent") {}
};

// Why an image file could not be opened: the system's error number and its description.
struct ImageOpenError {
  int code;
  QString description;
};

class ImageSource {
public:
  // Opens path for reading only.
  static std::variant<ImageSource, ImageOpenError> OpenFile(const QString &path);
  static ImageSource SecondStage();

  int64_t size() const { return size_; }
  // Whether the two bytes at offset are the JFFS2 magic 0x19 0x85.
  bool hasMagicAt(int64_t offset);
  // Reading starts over at the beginning.
  void rewind();
  // The measure is read in pieces of this size.
  static constexpr int kMeasurePiece = 64 * 1024;
  // Reads the whole image once as its measure, then starts over. beforePiece, if given, runs
  // before each piece with the bytes read so far. The result is the CRC-32 (most significant
  // bit first) register over the image, not complemented: the HTTP uploads' checksum.
  uint32_t measure(const std::function<void(int64_t done)> &beforePiece = {});
  // The measure's CRC-32 in zlib's form (reflected, complemented), as a record of the bytes
  // sent has it; none before the measure.
  std::optional<uint32_t> recordCrc32() const { return recordCrc_; }
  // The next block of up to maxBytes; throws ImageReadError when the file cannot be read and
  // ImageChangedError when it no longer is the measured image.
  QByteArray nextBlock(int maxBytes);
  void close();

private:
  ImageSource() = default;
  QByteArray readFile(int64_t count);
  void endOfPass();

  std::unique_ptr<QFile> file_; // null for the built-in image
  QString path_;
  QByteArray builtIn_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  uint32_t passCrc_ = 0xFFFFFFFF; // of the bytes handed out since the last rewind
  std::optional<uint32_t> measuredCrc_;
  std::optional<uint32_t> recordCrc_;
};

} // namespace kelvaup::core
