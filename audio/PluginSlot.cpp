#include "audio/PluginSlot.h"

#include "audio/MixMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Wide enough for a stereo plug-in with a stereo side-chain and then some; a plug-in that
// wants more channels than this passes the signal dry.
constexpr int maxPluginChannels = 8;
constexpr double mixRampSeconds = 0.02;
} // namespace

PluginSlot::PluginSlot()
{
    midi.ensureSize (64);
}

PluginSlot::~PluginSlot()
{
    active = nullptr;
    instances.clear();
}

void PluginSlot::prepareInstance (juce::AudioPluginInstance& instance)
{
    instance.enableAllBuses();
    instance.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
}

void PluginSlot::setInstance (std::unique_ptr<juce::AudioPluginInstance> instance,
                              const juce::PluginDescription& newDescription)
{
    if (instance == nullptr)
    {
        clearInstance();
        return;
    }

    prepareInstance (*instance);

    current = instance.get();
    description = newDescription;

    auto* raw = instance.get();
    instances.push_back (std::move (instance));

    // An instance still pending is replaced here without ever having played; it stays in
    // instances until the next collection.
    pending.exchange (raw);

    juce::Logger::writeToLog ("PluginSlot: \"" + raw->getName() + "\" geladen (" + newDescription.pluginFormatName + ")");
}

void PluginSlot::clearInstance()
{
    current = nullptr;
    description = juce::PluginDescription();
    pending.exchange (nullptr);
    clearRequested.store (true);
}

void PluginSlot::collectRetired()
{
    if (instances.empty())
        return;

    // inUse first, then pending: the audio thread writes them in the opposite order when it
    // takes an instance, so one of the two reads always sees it.
    auto* used = inUse.load();
    auto* waiting = pending.load();

    instances.erase (std::remove_if (instances.begin(), instances.end(),
                                     [&] (const std::unique_ptr<juce::AudioPluginInstance>& i)
                                     {
                                         auto* p = i.get();
                                         return p != used && p != waiting && p != current;
                                     }),
                     instances.end());
}

void PluginSlot::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    blockSize = std::max (16, newBlockSize);

    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != blockSize)
        dryBuffer.setSize (2, blockSize);
    if (wideBuffer.getNumChannels() != maxPluginChannels || wideBuffer.getNumSamples() != blockSize)
        wideBuffer.setSize (maxPluginChannels, blockSize);
    midi.ensureSize (64);

    const float m = mix.load();
    mixRamp.reset ((int) std::floor (mixRampSeconds * sampleRate));
    mixRamp.setCurrentAndTargetValue (m);

    if (current != nullptr)
    {
        current->releaseResources();
        prepareInstance (*current);
    }
}

void PluginSlot::process (float* left, float* right, int numSamples) noexcept
{
    if (clearRequested.exchange (false))
    {
        active = nullptr;
        inUse.store (nullptr);
    }

    // Publish before taking, so a collection between the two steps still sees the instance as
    // used. If the message thread changed pending in between, the instance played so far has
    // been unpublished for a moment and may already be collected: never return to it, take
    // the newer one (or nothing, when the slot was emptied).
    auto* next = pending.load();
    while (next != nullptr)
    {
        inUse.store (next);
        if (pending.compare_exchange_strong (next, nullptr))
        {
            active = next;
            break;
        }

        active = nullptr;
        if (next == nullptr)
            inUse.store (nullptr);
    }

    if (active == nullptr || ! enabled.load (std::memory_order_relaxed) || numSamples > blockSize
        || numSamples > dryBuffer.getNumSamples())
        return;

    const int channelsWanted = std::max (active->getTotalNumInputChannels(), active->getTotalNumOutputChannels());
    if (channelsWanted > maxPluginChannels || (channelsWanted > 2 && numSamples > wideBuffer.getNumSamples()))
        return;

    mixRamp.setTargetValue (mix.load (std::memory_order_relaxed));

    dryBuffer.copyFrom (0, 0, left, numSamples);
    dryBuffer.copyFrom (1, 0, right, numSamples);

    midi.clear();

    if (channelsWanted <= 2)
    {
        float* channels[] = { left, right };
        juce::AudioBuffer<float> wrapped (channels, 2, numSamples);
        active->processBlock (wrapped, midi);
    }
    else
    {
        juce::AudioBuffer<float> wide (wideBuffer.getArrayOfWritePointers(), channelsWanted, numSamples);
        wide.clear();
        wide.copyFrom (0, 0, left, numSamples);
        wide.copyFrom (1, 0, right, numSamples);
        active->processBlock (wide, midi);
        juce::FloatVectorOperations::copy (left, wide.getReadPointer (0), numSamples);
        juce::FloatVectorOperations::copy (right, wide.getReadPointer (1), numSamples);
    }

    const float* dryLeft = dryBuffer.getReadPointer (0);
    const float* dryRight = dryBuffer.getReadPointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        const float m = mixRamp.getNextValue();
        // A plug-in that emits NaN or infinity would poison every filter and feedback path
        // after the slot; its broken samples count as silence.
        const float wetLeft = mixmath::finiteOrZero (left[i]);
        const float wetRight = mixmath::finiteOrZero (right[i]);
        left[i] = dryLeft[i] * (1.0f - m) + wetLeft * m;
        right[i] = dryRight[i] * (1.0f - m) + wetRight * m;
    }
}
