#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The checks a shader package archive passes before anything of it is written. Pure
    functions; any thread. */
namespace vfx::scripts::security
{
struct ImportLimits
{
    int maxEntries = 200;                         ///< file entries
    std::int64_t maxTotalBytes = 64 * 1024 * 1024; ///< uncompressed bytes of all files
    std::int64_t maxFileBytes = 32 * 1024 * 1024;  ///< uncompressed bytes of one file
};

struct EntryInfo
{
    juce::String name;     ///< the path as stored
    std::int64_t size = 0; ///< the uncompressed size the archive declares
};

struct ValidationResult
{
    bool ok = false;
    juce::String error;
};

/** A relative path of plain pieces: not empty, no control character, no colon, no leading
    slash, no empty, ".", ".." or "~…" piece (backslashes count as slashes). */
bool isSafeEntryName (const juce::String& name);

/** The file name has one of the extensions a package may carry (.fs .frag .glsl .json .txt
    .png .jpg .jpeg, any case) after a name of at least one character. */
bool isAllowedExtension (const juce::String& name);

/** Entry count, names, extensions and declared sizes against the limits; the first
    failure gives its German message. */
ValidationResult validateEntries (const std::vector<EntryInfo>& entries, const ImportLimits& limits);

/** The name in the double quotes of the messages. */
inline juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }
} // namespace vfx::scripts::security
