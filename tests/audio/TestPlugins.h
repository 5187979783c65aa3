#pragma once

#include "audio/PluginHost.h"

#include <memory>

/** The VST3 plug-ins built for the tests: a gain of 0.5, one that emits NaN and one that
    crashes whoever instantiates it. */
namespace testplugins
{
enum class Kind { gain, nan, crash };

/** The .vst3 bundle folder of a built test plug-in. */
juce::File bundle (Kind kind);

/** Copies the bundle into ~/.vst3 of the current HOME and returns the installed bundle. */
juce::File install (Kind kind);

/** The settings file the program would use in the current HOME. */
std::unique_ptr<juce::PropertiesFile> openSettings();

/** Runs a scan and pumps messages until it has finished; returns the count it reported, or
    -1 when it did not finish in time. */
int scan (PluginHost& host);

/** The known type whose name is given, or an empty description. */
juce::PluginDescription findType (const PluginHost& host, const juce::String& name);

/** Creates an instance through the host and waits for it; error receives the error text. */
std::unique_ptr<juce::AudioPluginInstance> createInstance (PluginHost& host, const juce::PluginDescription& description,
                                                           double sampleRate, int blockSize, juce::String& error);
} // namespace testplugins
