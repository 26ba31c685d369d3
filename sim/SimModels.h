#pragma once
// The box models the simulator can play: what each boot ROM prints and which loader it runs.

#include <cstdint>
#include <string>
#include <string_view>

enum class LoaderKind {
  Packet, // flash loader speaking the box link protocol
  Http,   // loader hands over to the second-stage HTTP loader
  None,   // no loader exists for the model; the ROM takes the upload and stays silent
};

enum class FlashKind { Nor, Nand, None };

struct ModelInfo {
  std::string_view option;   // --model value, e.g. "KV21"
  std::string_view detected; // the code the program derives from the banner, e.g. "KV2x"
  std::string_view banner;   // boot banner bytes, NUL and CR included
  LoaderKind loader;
  FlashKind flash;
  bool configBlock;   // the uploaded loader carries a config block
  bool encrypted;     // the uploaded loader is header + AES ciphertext
  uint32_t httpLimit; // largest image the second stage accepts (HTTP models)

  // What the second stage prints while it waits for "T".
  std::string_view prompt() const;
};

// The supplied file of the loader the ROM expects, e.g. "loaders/KV11.bin"; empty when the
// model has no loader.
std::string LoaderFileOf(const ModelInfo &model);

// nullptr for an unknown code.
const ModelInfo *FindModel(std::string_view option);

// "KV11 KV12 ..." for the help text.
std::string ModelList();
