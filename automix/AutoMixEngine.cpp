#include "automix/AutoMixEngine.h"

#include "audio/AudioEngine.h"

#include <cmath>

AutoMixEngine::AutoMixEngine (AudioEngine& engine, LibraryService&) : audioEngine (engine) {}

AutoMixEngine::~AutoMixEngine() = default;

void AutoMixEngine::setEnabled (bool on)
{
    if (on == enabled)
        return;
    enabled = on;
    if (! on)
        transitionUsesStems = false;
    notifyStateChanged();
}

void AutoMixEngine::setSource (juce::int64 playlistId, const juce::String& folder)
{
    sourcePlaylistId = playlistId < 0 ? 0 : playlistId;
    sourceFolder = folder;
}

void AutoMixEngine::setPlanOptions (const automixplan::Options& options) { planOptions = options; }

void AutoMixEngine::setTargetBpm (double bpm)
{
    targetBpm = juce::jlimit (60.0, 200.0, std::isfinite (bpm) ? bpm : targetBpm);
    if (enabled)
    {
        auto& deck = audioEngine.getDeck (masterDeck);
        if (const double trackBpm = deck.trackBpm.load(); trackBpm > 0.0)
            deck.setPitchRatio (juce::jlimit (0.25, 4.0, targetBpm / trackBpm));
    }
    notifyStateChanged();
}

void AutoMixEngine::notifyStateChanged()
{
    if (onStateChanged)
        onStateChanged();
}
