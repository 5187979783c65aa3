#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** Signal generators and audio-file writers for fixtures. */
namespace signals
{
/** A stereo buffer of a sine at the given frequency and amplitude. */
juce::AudioBuffer<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f, int numChannels = 2);

/** A buffer of short clicks (a few samples of a decaying burst) at the given tempo. */
juce::AudioBuffer<float> clicks (double bpm, double sampleRate, int numSamples, double firstBeatSeconds = 0.0, int numChannels = 2);

/** A buffer where every sample is made by f(channel, frame). */
juce::AudioBuffer<float> generate (int numChannels, int numSamples, const std::function<float (int, int)>& f);

enum class Format { wav, aiff, flac, ogg };

/** Writes the buffer to a file with the framework's writers; returns false on failure. */
bool writeFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                Format format = Format::wav, int bitsPerSample = 16);

/** Opens a WAV or FLAC file by its content, whatever its name says (an ".aiff" name records
    WAV); null for an empty file or one neither reads. */
std::unique_ptr<juce::AudioFormatReader> openWavOrFlac (const juce::File& file);

/** Runs a shell command and returns its exit code (for sox, lame, flac and the like). */
int run (const juce::String& command);

/** True when an outside program is on the PATH. */
bool haveProgram (const juce::String& name);
} // namespace signals
