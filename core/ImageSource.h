#pragma once
// The image a flash job sends: a file the user chose, or the built-in second-stage loader.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <variant>

// Reading an opened image failed, or it ended before its size.
class ImageReadError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ImageSource {
public:
  // Opens path for reading only; the system's error number when it cannot be opened.
  static std::variant<ImageSource, int> OpenFile(const QString &path);
  static ImageSource SecondStage();

  int64_t size() const { return size_; }
  // Whether the two bytes at offset are the JFFS2 magic 0x19 0x85.
  bool hasMagicAt(int64_t offset);
  // Reading starts over at the beginning.
  void rewind();
  // The next block of up to maxBytes; throws ImageReadError when fewer bytes remain readable
  // than the size promised.
  QByteArray nextBlock(int maxBytes);
  void close();

private:
  ImageSource() = default;
  std::unique_ptr<QFile> file_; // null for the built-in image
  QByteArray builtIn_;
  int64_t size_ = 0;
  int64_t position_ = 0;
};
