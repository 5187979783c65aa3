#pragma once

#include <juce_core/juce_core.h>

namespace vfx
{
/** One shader package of the script repository: its description ("studio.json"), its
    source and its folder. A plain value; copies are independent. */
struct VisualScript
{
    juce::String id;
    juce::String name;
    juce::String scriptType { "generator" }; ///< "generator", "effect", "transition" or "raw"
    juce::StringArray categoryPath;
    juce::StringArray tags;
    juce::String author;
    juce::String license;
    bool favorite = false;
    bool builtIn = false;
    bool readOnly = false;
    juce::int64 createdAt = 0;  ///< milliseconds since 1970 UTC
    juce::int64 modifiedAt = 0; ///< milliseconds since 1970 UTC
    int revision = 1;
    juce::String defaultPresetId;
    juce::String thumbnail { "thumbnail.png" };
    juce::String source;
    juce::File packageDir;

    /** The description object, members in their fixed order with both times also as local
        ISO 8601 text with milliseconds and UTC offset. */
    juce::var toStudioJson() const;

    /** The description as the one JSON line stored in "studio.json". */
    juce::String toStudioJsonLine() const { return juce::JSON::toString (toStudioJson(), true); }

    /** Reads a description object; a value that is no object gives the defaults. */
    static VisualScript fromStudioJson (const juce::var& json);

    /** A time read from a numeric member, else from its ISO text member, else 0. */
    static juce::int64 readTimeMs (const juce::var& json, const char* numberKey, const char* isoKey);

    /** Local ISO 8601 text of a time, like 2026-07-19T18:15:44.898+03:00. */
    static juce::String isoTime (juce::int64 ms);
};
} // namespace vfx
