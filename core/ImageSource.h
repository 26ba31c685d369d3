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
#include <vector>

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

// The CRC-32 registers the box computes (reflected, from 0xFFFFFFFF, not complemented) over what
// a full flash leaves in its flash. A NOR erase takes whole sectors, so behind the image's end
// its last sector holds 0xFF: the last sector's register, and the whole range's, cover the
// image's remainder followed by 0xFF up to that sector's end.
struct FlashCrcs {
  uint32_t sectorSize = 0;
  uint32_t image = 0xFFFFFFFF; // the image alone
  uint32_t whole = 0xFFFFFFFF; // every sector the image touches
  std::vector<uint32_t> sectors;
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
  // The image is pinned to this SHA-256: the measure throws ImageChangedError when the bytes
  // it read have another, so a file replaced after the input checks is never sent.
  void pin(const QByteArray &sha256) { pinned_ = sha256; }
  // The SHA-256 of the measured image; empty before measure.
  QByteArray sha256() const { return sha256_; }
  // The measure also computes the box's registers over sectors of this size (before measure).
  void measureSectors(uint32_t sectorSize) { flashCrcs_.sectorSize = sectorSize; }
  // What the measure found; meaningful once measure ran after measureSectors.
  const FlashCrcs &flashCrcs() const { return flashCrcs_; }
  // The count bytes at a sector's start (offset a multiple of the measured sector size), read
  // from the file anew; throws ImageChangedError unless every sector they end in holds what the
  // measure read, and ImageReadError when the file cannot be read. The sequential pass is left
  // off: rewind before nextBlock.
  QByteArray readMeasuredAt(int64_t offset, int64_t count);
  // The measure's CRC-32 in zlib's form (reflected, complemented), as a record of the bytes
  // sent has it; none before the measure.
  std::optional<uint32_t> recordCrc32() const { return recordCrc_; }
  // The next block of up to maxBytes; throws ImageReadError when the file cannot be read and
  // ImageChangedError when it no longer is the measured image (checked once a pass, on the
  // block that reaches the end: a read after it hands out nothing and checks nothing).
  QByteArray nextBlock(int maxBytes);
  void close();

  // Runs when a pass is asked for more after its last block went out: the moment a test
  // changes the file to show that the box, which has every byte, is not told otherwise.
  static inline std::function<void()> afterLastBlock;

private:
  ImageSource() = default;
  QByteArray readFile(int64_t count);
  void endOfPass();
  // The measuring pass's part of the box's registers.
  void addToFlashCrcs(const QByteArray &block);

  std::unique_ptr<QFile> file_; // null for the built-in image
  QString path_;
  QByteArray builtIn_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  uint32_t passCrc_ = 0xFFFFFFFF; // of the bytes handed out since the last rewind
  bool passEnded_ = false;        // this pass's end was reached (and checked)
  std::optional<uint32_t> measuredCrc_;
  std::optional<QByteArray> pinned_;
  QByteArray sha256_;
  FlashCrcs flashCrcs_;
  std::optional<uint32_t> recordCrc_;
};

} // namespace kelvaup::core
