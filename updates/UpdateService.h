#pragma once

#include <juce_core/juce_core.h>

namespace kavro::updates
{
/** The result of an update check. */
struct UpdateInfo
{
    bool updateAvailable = false; ///< a newer version with an archive for this platform
    bool versionFound = false;    ///< the manifest named a version
    juce::String version, url, sha256, notes, date;
    juce::String error; ///< German text when the check failed; empty otherwise
};

/** The update check (a stand-in until the check lands: it answers at once that the server
    cannot be reached, and asks no network). Stateless; any thread.
*/
class UpdateService
{
public:
    UpdateService() = delete;

    /** Blocking: compares the update manifest's version with currentVersion. */
    static UpdateInfo checkForUpdate (const juce::String& currentVersion);
};
} // namespace kavro::updates
