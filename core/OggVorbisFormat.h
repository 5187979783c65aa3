#pragma once

#include "core/GateFormat.h"

/** Ogg Vorbis read through libvorbisfile, in place of the framework's reader under its name
    ("Ogg-Vorbis file", ".ogg"), with the same text fields (title, artist and the others
    under the framework's keys); writing stays the framework's.

    The framework's reader fills a stream that breaks off with silence up to the claimed
    length and cannot tell where it really ends; this one ends there. A chained stream whose
    next part has another channel count or rate ends where that part begins.
*/
class OggVorbisFormat final : public GateFormat
{
public:
    OggVorbisFormat();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
