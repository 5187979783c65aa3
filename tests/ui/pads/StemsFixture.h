#pragma once

#include "analysis/StemEngine.h"
#include "analysis/StemRequests.h"
#include "tests/ui/pads/PadsRig.h"
#include "ui/pads/StemDeckView.h"

namespace padtest
{
/** A silent track on a deck whose stems (a tone in one stem) the test writes into the stem
    cache, so the real stem engine serves a request from the cache. */
struct StemsRig : PadsRig
{
    ~StemsRig() override
    {
        if (heldCacheReads != nullptr)
        {
            stemrequests::setCacheReadHookForTesting ({});
            heldCacheReads->signal();
        }
    }

    Deck& deck() { return rig.deck (0); }
    StemEngine& stemEngine() { return rig.engine.stemEngine; }

    /** Loads a silent track of the given length onto deck 0. */
    void loadSilentTrack (double seconds = 4.0, const juce::String& name = "silent.wav")
    {
        const double rate = rig.device->getCurrentSampleRate();
        juce::AudioBuffer<float> silence (2, (int) (seconds * rate));
        silence.clear();
        ASSERT_TRUE (rig.load (0, rig.writeTrack (name, silence)));
    }

    /** 8-channel stems of the loaded track: a 440 Hz tone in the stem's channels, the
        other stems silent. */
    std::shared_ptr<juce::AudioBuffer<float>> makeStems (int stemWithTone = 0)
    {
        const auto track = deck().getLoadedTrack();
        auto stems = std::make_shared<juce::AudioBuffer<float>> (8, (int) track->lengthSamples);
        stems->clear();
        for (int s = 0; s < stems->getNumSamples(); ++s)
        {
            const float v = 0.5f * std::sin ((float) s * 0.0576f);
            stems->setSample (2 * stemWithTone, s, v);
            stems->setSample (2 * stemWithTone + 1, s, v);
        }
        return stems;
    }

    void writeCache (int stemWithTone = 0)
    {
        const auto track = deck().getLoadedTrack();
        ASSERT_TRUE (StemEngine::saveCache (stemEngine().cacheFileFor (*track), *makeStems (stemWithTone), track->sampleRate));
        ASSERT_TRUE (stemEngine().hasCache (*track));
    }

    /** Holds the cache read of every stem request made from now on until the returned event
        is signalled (at the latest when the test ends), so that a test sees the request
        loading from the cache. */
    std::shared_ptr<juce::WaitableEvent> holdCacheReads()
    {
        heldCacheReads = std::make_shared<juce::WaitableEvent> (true);
        stemrequests::setCacheReadHookForTesting ([release = heldCacheReads] { release->wait (-1); });
        return heldCacheReads;
    }

    /** Waits until every job queued on the stem engine so far has delivered what it will:
        the engine runs its deck jobs one after another, so a job queued now for another
        deck answers after them. */
    void waitForStemJobs()
    {
        bool answered = false;
        StemEngine::Callbacks c;
        c.onError = [&answered] (juce::String) { answered = true; };
        c.onReady = [&answered] (std::shared_ptr<juce::AudioBuffer<float>>) { answered = true; };
        stemEngine().requestForDeck (3, std::make_shared<LoadedTrack>(), c);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }, 30000));
    }

    std::shared_ptr<juce::WaitableEvent> heldCacheReads;
};
} // namespace padtest
