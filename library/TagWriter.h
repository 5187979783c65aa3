#pragma once

#include <juce_core/juce_core.h>

namespace TagLib
{
class PropertyMap;
}

/** Writes the tags the user edits into the audio file itself, through TagLib's
    format-independent properties: one routine for MP3, FLAC, Ogg Vorbis, MP4, WAV, AIFF and
    whatever else TagLib opens. Runs on the library thread; never throws, never logs. */
namespace tagwriter
{
struct Tags
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String genre;
    juce::String comment;
    juce::String key;
};

/** True when TagLib saved the file. A missing, unknown, damaged or unwritable file gives
    false; properties other than the six stay as they were. */
bool writeTags (const juce::File& file, const Tags& tags);

/** Replaces the key's values by the one value, or removes the key when value is empty. */
void setOrErase (TagLib::PropertyMap& map, const char* key, const juce::String& value);
} // namespace tagwriter
