#pragma once

#include "vfx/engine/ScriptPackageSecurity.h"

/** Shader packages as ".vfxpack" ZIP archives. Synchronous on the caller's thread; they
    work on folders and files only and leave the repository's list alone. */
namespace vfx::scripts::io
{
/** Packs the package folder (source, description, thumbnail, presets and assets; no links
    and nothing an import would refuse) into the target, which is replaced only once the
    new archive is complete. */
juce::Result exportPackage (const juce::File& packageFolder, const juce::File& target);

/** Unpacks the archive into a new folder of the destination after checking every entry.
    A failed result with outFolder set means the package was kept with notes. */
juce::Result importPackage (const juce::File& archive, const juce::File& destination, juce::File& outFolder,
                            const security::ImportLimits& limits);

/** The largest shader source an import accepts. */
inline constexpr std::int64_t maxSourceBytes = 1024 * 1024;
} // namespace vfx::scripts::io
