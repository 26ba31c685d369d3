#pragma once
// The message catalogue: every user-visible text by number, in six languages.

#include "i18n/Messages.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelvaup::i18n {

inline constexpr int kLanguageCount = 6;
// Rows 0-90 are the original catalogue's; our own messages are numbered from 91 on. Their English
// text is the one in Messages.h (the English file holds none of them), and every other language
// has a row for each.
inline constexpr int kFirstOwnRow = 91;
// A row for every message number: a new message widens the catalogue by itself.
inline constexpr int kRowCount = *std::ranges::max_element(kMessageNumbers) + 1;
static_assert(kRowCount > kFirstOwnRow);
using TMyLocales =
    std::array<std::array<QString, kRowCount>, kLanguageCount>; // empty text = no row

extern TMyLocales Locales;
extern uint8_t
    LanguageIndex; // 0 English, 1 German, 2 Norwegian, 3 Turkish, 4 Spanish, 5 Portuguese

// Fills Locales from the catalogue files compiled into the program, and the English rows of our
// own messages from Messages.h.
void InitLocales();
// A translated row whose placeholders do not fit the English row's arguments is not used: it is
// cleared, so the English text stands in for it.
void DropMismatchedRows(TMyLocales &locales);
// The current language's number formats (262,144 in English, 262.144 in German).
QLocale LanguageLocale();
// The row `number` of the current language, or defaultText when that row is missing or empty.
QString LocalText(int number, const QString &defaultText);

} // namespace kelvaup::i18n
