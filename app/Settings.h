#pragma once
// Where the window keeps its five settings: QSettings under this organisation and application
// (the current user's registry on Windows, an INI file in the user's config folder elsewhere).
// All five values are strings.

namespace kelvaup::app {

inline constexpr const char *kSettingsOrganization = "KelvaMultimedia";
inline constexpr const char *kSettingsApplication = "KelvaUp";

} // namespace kelvaup::app
