#pragma once
// Where the window keeps its five settings: QSettings under this organisation and application
// (the current user's registry on Windows, an INI file in the user's config folder elsewhere).
// All five values are strings. The station keeps its choices in a store of its own beside it,
// so the window's stays as it is.

namespace kelvaup::app {

inline constexpr const char *kSettingsOrganization = "KelvaMultimedia";
inline constexpr const char *kSettingsApplication = "KelvaUp";
inline constexpr const char *kStationSettingsApplication = "KelvaUpStation";

} // namespace kelvaup::app
