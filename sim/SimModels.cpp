/*
 * Holds the fixed table of box models and answers lookups from it. FindModel() turns an option
 * value into a pointer to a row, and the other functions derive the prompt, the loader path and
 * the help list from the row's fields. Nothing here changes at run time, so the pointers and views
 * handed out stay valid for the whole run.
 */
#include "sim/SimModels.h"

using namespace std::literals;

namespace {

constexpr uint32_t kNandHttpLimit = 0x2000000;
constexpr uint32_t kLargeHttpLimit = 0x42000000;

// The sv suffix keeps the full length of each banner; built from a plain char pointer, the view
// would end at the NUL, after "Kelvabox K". Rows without an HTTP loader carry limit 0.
constexpr ModelInfo kModels[] = {
    {"KV11", "KV11", "Kelvabox K\0V11\r"sv, LoaderKind::Packet, FlashKind::Nor, false, false, 0},
    {"KV12", "KV12", "Kelvabox K\0V12\r"sv, LoaderKind::Http, FlashKind::None, true, false,
     kNandHttpLimit},
    {"KV13", "KV13", "Kelvabox K\0V13\r"sv, LoaderKind::None, FlashKind::None, false, false, 0},
    {"KV14", "KV14", "Kelvabox K\0V14\r"sv, LoaderKind::Http, FlashKind::None, true, false,
     kNandHttpLimit},
    {"KV21", "KV2x", "Kelvabox K\0V21\r"sv, LoaderKind::Packet, FlashKind::Nor, false, false, 0},
    {"KV22", "KV2x", "Kelvabox K\0V22\r"sv, LoaderKind::Packet, FlashKind::Nor, false, false, 0},
    {"ZORAL315", "ZORAL 315", "ZORAL\0 315"sv, LoaderKind::Packet, FlashKind::Nor, false, false, 0},
    {"KV31", "KV31", "Kelvabox K\0V31\r"sv, LoaderKind::None, FlashKind::None, false, false, 0},
    {"KV41", "KV41", "Kelvabox K\0V41\r"sv, LoaderKind::Packet, FlashKind::Nor, false, false, 0},
    {"KV42", "KV42", "Kelvabox K\0V42\r"sv, LoaderKind::Packet, FlashKind::Nand, false, false, 0},
    {"KV43", "KV43", "Kelvabox K\0V43\r"sv, LoaderKind::Http, FlashKind::None, true, false,
     kNandHttpLimit},
    {"KV51", "KV51", "Kelvabox K\0V51\r"sv, LoaderKind::Http, FlashKind::None, true, true,
     kLargeHttpLimit},
    {"KV52", "KV52", "Kelvabox K\0V52\r"sv, LoaderKind::Http, FlashKind::None, true, true,
     kLargeHttpLimit},
    {"KV53", "KV53", "Kelvabox K\0V53\r"sv, LoaderKind::Http, FlashKind::None, true, true,
     kLargeHttpLimit},
    {"KV54", "KV54", "Kelvabox K\0V54\r"sv, LoaderKind::Http, FlashKind::None, true, true,
     kLargeHttpLimit},
    {"KV55", "KV55", "Kelvabox K\0V55\r"sv, LoaderKind::Http, FlashKind::None, true, true,
     kLargeHttpLimit},
};

} // namespace

std::string_view ModelInfo::prompt() const {
  // The newer second stage offers a key menu; the older one only names itself.
  return encrypted ? "Kelvabox boot: press [S] for setup, [T] for HTTP mode\r\n"sv
                   : "Kelvabox 2ND STAGE loader, [T] for HTTP mode\r\n"sv;
}

// Compares the option code exactly, case included. "KV21" is found, but "KV2x" is a detected code
// and gives nullptr.
const ModelInfo *FindModel(std::string_view option) {
  for (const ModelInfo &model : kModels)
    if (model.option == option)
      return &model;
  return nullptr;
}

std::string ModelList() {
  std::string list;
  for (const ModelInfo &model : kModels) {
    if (!list.empty())
      list += ' ';
    list += model.option;
  }
  return list;
}

// Goes by the detected code, so KV21 and KV22 both give "loaders/KV11.bin", while KV42 gives
// "loaders/KV42.bin". KV13 and KV31 have no loader and give an empty string.
std::string LoaderFileOf(const ModelInfo &model) {
  if (model.loader == LoaderKind::None)
    return {};
  // The KV2x boxes and the ZORAL 315 run the KV11's loader.
  if (model.detected == "KV2x" || model.detected == "ZORAL 315")
    return "loaders/KV11.bin";
  return "loaders/" + std::string(model.detected) + ".bin";
}
