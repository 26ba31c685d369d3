#pragma once
// The message catalogue: every user-visible text by number, in six languages.

#include <QString>

#include <array>
#include <cstdint>

namespace kelvaup::i18n {

inline constexpr int kLanguageCount = 6, kRowCount = 100;
using TMyLocales =
    std::array<std::array<QString, kRowCount>, kLanguageCount>; // empty text = no row

extern TMyLocales Locales;
extern uint8_t
    LanguageIndex; // 0 English, 1 German, 2 Norwegian, 3 Turkish, 4 Spanish, 5 Portuguese

// Fills Locales from the catalogue files compiled into the program.
void InitLocales();
// A translated row whose placeholders do not fit the English row's arguments is not used: it is
// cleared, so the English text stands in for it.
void DropMismatchedRows(TMyLocales &locales);
// The row `number` of the current language, or defaultText when that row is missing or empty.
QString LocalText(int number, const QString &defaultText);

} // namespace kelvaup::i18n
