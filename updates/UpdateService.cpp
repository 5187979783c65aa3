/*
 * Finds out whether a newer version is offered and supplies the checks the download relies on.
 * checkForUpdate() fetches the manifest from serverAddress(), and readManifest() turns it into an
 * UpdateInfo, using isNewer() to compare versions and artifactEntry() to pick the platform's
 * archive. Failures come back as text in the error field. The functions keep no state between
 * calls apart from the one-time libsodium initialisation.
 */
#include "updates/UpdateService.h"

#include "core/BoundedJson.h"
#include "core/SafeText.h"

#include <sodium.h>

#include <cstdlib>

namespace kavro::updates
{
namespace
{
    // The leading digits of each dot-separated part, without leading zeros ("" for none).
    juce::StringArray versionNumbers (const juce::String& version)
    {
        juce::StringArray parts;
        const auto trimmedVersion = version.trim();
        if (trimmedVersion.isNotEmpty())
            parts.addTokens (trimmedVersion, ".", {});
        // "1.06.0" becomes "1", "6" and "": zero is an empty string, the same as a part that is
        // absent or does not begin with a digit.
        for (auto& part : parts)
            part = part.initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");
        return parts;
    }

    // The manifest's archive entry for the platform, or the manifest itself as the fallback.
    juce::var artifactEntry (const juce::var& manifest, const juce::String& platformKey)
    {
        // The "-" stands in for an empty key because a juce::Identifier must not be empty. An
        // entry without an address counts as absent.
        const auto platform = manifest["platforms"][juce::Identifier (platformKey.isEmpty() ? "-" : platformKey)];
        if (platform.isObject() && platform["url"].toString().trim().isNotEmpty())
            return platform;
        return manifest;
    }

    void initialiseSodium()
    {
        static const int ready = sodium_init();
        juce::ignoreUnused (ready);
    }
} // namespace

juce::String UpdateService::platformKey() { return "linux"; }

juce::String UpdateService::serverAddress()
{
    juce::String address (KAVRO_UPDATE_SERVER);
    // The environment can replace the built-in address only with one that passes the HTTPS test;
    // otherwise the built-in one stays in use.
    if (auto* over = std::getenv ("KAVRO_UPDATE_SERVER"); over != nullptr && https::isHttpsAddress (over))
        address = over;
    return address.endsWithChar ('/') ? address : address + "/";
}

juce::String UpdateService::websiteAddress() { return KAVRO_WEBSITE; }

bool UpdateService::isPlainVersion (const juce::String& version)
{
    auto parts = juce::StringArray::fromTokens (version, ".", {});
    // Up to four parts are allowed. As only digits and dots pass, the text can be put into file
    // and folder names without adding a path separator.
    if (version.isEmpty() || parts.size() > 4 || version.startsWithChar ('.') || version.endsWithChar ('.'))
        return false;
    for (auto& part : parts)
        if (part.isEmpty() || ! part.containsOnly ("0123456789"))
            return false;
    return true;
}

bool UpdateService::isNewer (const juce::String& candidate, const juce::String& current)
{
    const auto a = versionNumbers (candidate), b = versionNumbers (current);
    for (int i = 0; i < std::max (a.size(), b.size()); ++i)
    {
        // An index past the end yields an empty string, so "1.6" equals "1.6.0". For "1.10.0"
        // against "1.9.2" the first parts match, then "10" has more digits than "9" and the
        // candidate is newer.
        const auto& x = a[i];
        const auto& y = b[i];
        // Numbers of any length compare by their digit count first, then digit by digit.
        if (x.length() != y.length())
            return x.length() > y.length();
        if (const auto order = x.compare (y); order != 0)
            return order > 0;
    }
    return false;
}

void UpdateService::selectArtifact (const juce::var& manifest, const juce::String& key, juce::String& url, juce::String& sha256)
{
    const auto entry = artifactEntry (manifest, key);
    url = entry["url"].toString().trim();
    sha256 = entry["sha256"].toString().trim().toLowerCase();
}

UpdateInfo UpdateService::readManifest (const juce::String& body, const juce::String& currentVersion)
{
    UpdateInfo info;
    const auto manifest = boundedjson::parse (body);
    if (! manifest.isObject() || manifest.isArray())
    {
        info.error = juce::String::fromUTF8 ("Ungültiges Update-Manifest");
        return info;
    }
    info.version = manifest["version"].toString().trim();
    info.notes = manifest["notes"].toString();
    info.date = manifest["date"].toString().trim();
    selectArtifact (manifest, platformKey(), info.url, info.sha256);
    // Looked up through the same function as the address and checksum, so all three come from one
    // entry.
    info.signature = artifactEntry (manifest, platformKey())["signature"].toString().trim();
    if (info.version.isEmpty())
    {
        info.error = "Manifest ohne Versionsangabe";
        return info;
    }
    info.versionFound = true;
    // A newer version without an archive address still sets versionFound but is not offered.
    info.updateAvailable = isNewer (info.version, currentVersion) && info.url.isNotEmpty();
    return info;
}

UpdateInfo UpdateService::checkForUpdate (const juce::String& currentVersion) { return checkForUpdate (currentVersion, nullptr); }

UpdateInfo UpdateService::checkForUpdate (const juce::String& currentVersion, https::CancelToken* token)
{
    https::Options options;
    options.connectTimeoutMs = 15000;
    options.maxBodyBytes = maxManifestBytes;
    juce::MemoryBlock body;
    const auto result = https::getBytes (serverAddress() + "update.json", options, token, body);
    if (result.outcome == https::Outcome::tooLarge)
    {
        UpdateInfo info;
        info.error = juce::String::fromUTF8 ("Ungültiges Update-Manifest");
        return info;
    }
    // Transport failures, unsuccessful statuses and empty text all end in the same message, with
    // the status added if there was one, such as "(HTTP 404)".
    const auto text = result.ok() && result.statusOk() ? safetext::fromUtf8 (body) : juce::String();
    if (text.isEmpty())
    {
        UpdateInfo info;
        info.error = "Update-Server nicht erreichbar";
        if (result.status != 0)
            info.error << " (HTTP " << result.status << ")";
        return info;
    }
    return readManifest (text, currentVersion);
}

juce::String UpdateService::sha256Hex (const juce::File& file)
{
    juce::FileInputStream in (file);
    // Linux lets a folder be opened for reading, so folders are excluded separately. The empty
    // result matches no valid digest.
    if (! in.openedOk() || file.isDirectory())
        return {};
    initialiseSodium();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init (&state);
    // The file is hashed in blocks of 65536 bytes, so memory use does not grow with the archive.
    juce::HeapBlock<unsigned char> buffer (1 << 16);
    for (;;)
    {
        const auto n = in.read (buffer.get(), 1 << 16);
        if (n <= 0)
            break;
        crypto_hash_sha256_update (&state, buffer.get(), (unsigned long long) n);
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final (&state, digest);
    // Group size 0 leaves out the spaces between bytes: 32 bytes become 64 lower-case digits.
    return juce::String::toHexString (digest, (int) sizeof (digest), 0);
}
} // namespace kavro::updates
