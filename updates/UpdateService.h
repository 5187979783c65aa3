#pragma once

#include "core/HttpsRequest.h"
#include "updates/UpdateInfo.h"

namespace kavro::updates
{
/** The update check: reads the manifest "update.json" from the product's web server, picks
    this platform's archive and compares the versions. Stateless; every function may run on
    any thread, several at once, but `checkForUpdate` blocks for a web request and so never
    runs on the message thread.
*/
class UpdateService
{
public:
    /** Fetches and reads the manifest; every failure ends as a German text in `error`.
        Blocking (up to the 15 s time-out plus the body). `token` may cancel the request. */
    static UpdateInfo checkForUpdate (const juce::String& currentVersion);
    static UpdateInfo checkForUpdate (const juce::String& currentVersion, https::CancelToken* token);

    /** Reads a manifest's text into the result of a check against `currentVersion`. */
    static UpdateInfo readManifest (const juce::String& body, const juce::String& currentVersion);

    /** "linux". */
    static juce::String platformKey();

    /** The archive's address and checksum from a parsed manifest: the platform's entry when
        it names an address, else the top-level "url" and "sha256". */
    static void selectArtifact (const juce::var& manifest, const juce::String& platformKey, juce::String& url, juce::String& sha256);

    /** The file's SHA-256 as 64 lower-case hex digits; empty when it cannot be read. */
    static juce::String sha256Hex (const juce::File& file);

    /** True when `candidate` is a newer version than `current`: dot-separated numbers (the
        leading digits of each part, 0 for none) compared from the left. */
    static bool isNewer (const juce::String& candidate, const juce::String& current);

    /** True for a version of one to four dot-separated numbers ("1.7.0"), the only kind that
        may become part of a file name. */
    static bool isPlainVersion (const juce::String& version);

    /** The web server's address with a trailing "/": the build's default, or the HTTPS
        address in the environment variable KAVRO_UPDATE_SERVER (used by tests). */
    static juce::String serverAddress();

    /** The product web site's home page (build option). */
    static juce::String websiteAddress();

    /** Largest manifest read, in bytes. */
    static constexpr std::int64_t maxManifestBytes = 1 << 20;
};
} // namespace kavro::updates
