#pragma once
// The data supplied with the program: the loader image of each model, the second-stage boot
// loader and the loader header, key and IV. Built in as resources; a folder named by the
// environment variable KELVAUP_DATA_DIR replaces them as a whole (see data/README.md).

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace kelvaup::data {

// Thrown when a supplied file is missing or has the wrong size; what() names the file.
class SuppliedDataError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// name like "loaders/KV41.bin", "second-stage.bin", "loader-header.bin", "loader-key.bin",
// "loader-iv.bin". KELVAUP_DATA_DIR, when set, names a folder whose files override the built-in
// ones (same relative names); a file missing there or of the wrong size is a SuppliedDataError
// naming the file, never a silent fallback. Without it, a file of that name in the installed
// data folder (../share/kelvaup from the program's folder) is used before the built-in one;
// one of the wrong size there is an error too.
QByteArray LoadSuppliedFile(const QString &name);

// Why a supplied file cannot be used, as the checks before a box is touched report it.
struct SuppliedFileProblem {
  enum class Kind { Missing, Unusable, WrongSize } kind = Kind::Missing;
  QString path;
  QString reason;              // Unusable: the system's description
  qint64 size = 0, wanted = 0; // WrongSize
};

// The first file of the whole set that LoadSuppliedFile would refuse, found by opening each
// without reading it; none when every one can be used.
std::optional<SuppliedFileProblem> CheckSuppliedFiles();

} // namespace kelvaup::data
