#pragma once

#include <juce_core/juce_core.h>

namespace kavro::updates
{
/** What one update check learned. `versionFound` and a non-empty `error` never come
    together; `updateAvailable` implies `versionFound`. */
struct UpdateInfo
{
    bool updateAvailable = false; ///< the manifest's version is newer and an archive address is known
    bool versionFound = false;    ///< the manifest carried a non-empty version
    juce::String version;         ///< the manifest's version, trimmed
    juce::String url;             ///< the archive for this platform, trimmed
    juce::String sha256;          ///< the archive's SHA-256 as given, trimmed and lower-cased
    juce::String notes;           ///< release notes, as given
    juce::String date;            ///< release date, trimmed
    juce::String error;           ///< German text when the check failed
    juce::String signature;       ///< the archive entry's Ed25519 signature (base64), trimmed
};
} // namespace kavro::updates
