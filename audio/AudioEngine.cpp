#include "audio/AudioEngine.h"

#include "audio/AlsaDeviceNames.h"
#include "audio/AlsaDeviceType.h"
#include "audio/MixMath.h"
#include "core/AudioGate.h"

#include <cmath>
#include <malloc.h>

//==============================================================================
namespace
{
/** Decoded tracks and stems take tens to hundreds of megabytes each and come and go all
    through a set. The allocator otherwise serves blocks of up to 32 MiB from its heaps once it
    has seen one freed, and keeps what is freed there: a long set then holds a hundred
    megabytes and more that no deck uses. Blocks from 16 MiB on are mapped on their own and go
    back to the system as soon as they are released; nothing the views or the audio thread
    allocate is that large. */
void returnLargeBuffersToTheSystem()
{
    static const bool done = [] { return mallopt (M_MMAP_THRESHOLD, 16 * 1024 * 1024) == 1; }();
    juce::ignoreUnused (done);
}
} // namespace

AudioEngine::AudioEngine (const juce::XmlElement* savedDeviceState)
{
    returnLargeBuffersToTheSystem();
    // The program's own ALSA devices, in place of the framework's: a card that stops taking
    // audio can neither hold the message thread nor be closed under the thread inside it.
    deviceManager.addAudioDeviceType (std::make_unique<AlsaDeviceType>());
    const auto error = deviceManager.initialise (0, 4, savedDeviceState, true, {}, nullptr);
    if (error.isNotEmpty())
        juce::Logger::writeToLog (juce::String::fromUTF8 ("AudioEngine: Geräte-Initialisierung fehlgeschlagen: ") + error);
    // The device list was read above; an entry it could not hold is named, the others are there.
    for (const auto& entry : alsadevicenames::leftOutEscaped())
        juce::Logger::writeToLog (juce::String::fromUTF8 ("AudioEngine: Eintrag der ALSA-Geräteliste ist kein UTF-8 und fehlt in der Liste: ") + entry);

    setMasterDeck (0);

    deviceManager.addAudioCallback (this);

    audiogate::registerFormats (previewFormats);
    previewThread.startThread();
    previewPlayer.setSource (&previewTransport);
    deviceManager.addAudioCallback (&previewPlayer);
}

AudioEngine::~AudioEngine()
{
    deviceManager.removeAudioCallback (&previewPlayer);
    previewPlayer.setSource (nullptr);
    previewTransport.setSource (nullptr);
    // A read-ahead slice decoding on a busy machine can take well over a second; a thread killed
    // by force takes the program down with it, so the time-out only guards against a hang.
    previewThread.stopThread (10000);
    previewSource.reset();

    // Bounded however the card behaves: a device thread the card still holds is left behind.
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

//==============================================================================
Deck& AudioEngine::getDeck (int index) noexcept { return decks[index >= 1 && index <= 3 ? index : 0]; }

ChannelStrip& AudioEngine::getChannelStrip (int index) noexcept { return strips[index >= 1 && index <= 3 ? index : 0]; }

void AudioEngine::setMasterDeck (int index) noexcept
{
    const int master = juce::jlimit (0, 3, index);
    masterDeckIndex.store (master);
    for (auto& deck : decks)
        deck.masterDeck.exchange (&decks[master]);
}

void AudioEngine::maintainSyncMaster()
{
    bool anySynced = false;
    for (auto& deck : decks)
        anySynced = anySynced || deck.syncEnabled.load();
    if (! anySynced)
        return;

    auto& master = getDeck (masterDeckIndex.load());
    if (master.state.load() == Deck::State::Playing)
        return;
    const double length = master.lengthSeconds.load();
    if (length <= 0.0 || master.positionSeconds.load() < length - 0.1)
        return;

    for (int i = 0; i < 4; ++i)
    {
        auto& candidate = decks[i];
        if (&candidate == &master || candidate.state.load() != Deck::State::Playing || candidate.trackBpm.load() <= 0.0)
            continue;

        // The new master keeps the tempo it plays at now, instead of falling back to its
        // own track tempo when it stops following the old master.
        const double bpm = candidate.currentBpm.load();
        if (bpm > 1.0)
            candidate.setPitchRatio (bpm / candidate.trackBpm.load());
        setMasterDeck (i);
        return;
    }
}

void AudioEngine::setQuantizeEnabled (bool enabled) noexcept
{
    for (auto& deck : decks)
        deck.quantizeEnabled.store (enabled);
}

void AudioEngine::setCueEnabled (int index, bool on) noexcept { cueEnabled[juce::jlimit (0, 3, index)].store (on); }

bool AudioEngine::isCueEnabled (int index) const noexcept { return cueEnabled[juce::jlimit (0, 3, index)].load(); }

bool AudioEngine::isDeviceRunning() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isPlaying();
}

//==============================================================================
void AudioEngine::previewLoad (const juce::File& file, double startSeconds, bool autoplay)
{
    previewTransport.stop();
    previewTransport.setSource (nullptr);
    previewSource.reset();

    auto* reader = previewFormats.createReaderFor (file);
    if (reader == nullptr)
        return;

    const double readerRate = reader->sampleRate;
    previewSource = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
    previewTransport.setSource (previewSource.get(), 32768, &previewThread, readerRate, 2);
    previewTransport.setPosition (startSeconds > 0.0 ? startSeconds : 0.0);
    if (autoplay)
        previewTransport.start();
}

void AudioEngine::previewTogglePlay()
{
    if (previewSource == nullptr)
        return;
    if (previewTransport.isPlaying())
        previewTransport.stop();
    else
        previewTransport.start();
}

void AudioEngine::previewStop() { previewTransport.stop(); }

void AudioEngine::previewSetPosition (double seconds)
{
    if (previewSource != nullptr)
        previewTransport.setPosition (seconds > 0.0 ? seconds : 0.0);
}

double AudioEngine::previewGetPosition() const { return previewTransport.getCurrentPosition(); }

double AudioEngine::previewGetLengthSeconds() const { return previewSource != nullptr ? previewTransport.getLengthInSeconds() : 0.0; }

bool AudioEngine::previewIsPlaying() const { return previewTransport.isPlaying(); }

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double sampleRate = device->getCurrentSampleRate();
    const int blockSize = device->getCurrentBufferSizeSamples();
    const int chunk = juce::jmax (256, blockSize);

    // A recording keeps the rate its header was written with; frames at another rate
    // would play back at the wrong speed, so the recording ends here, complete.
    if (recorder.isRecording() && recorder.getRecordingSampleRate() != sampleRate)
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("AudioEngine: Aufnahme beendet, die Abtastrate hat sich geändert"));
        recorder.stopRecording();
    }

    deckBuffer.setSize (8, chunk, false, false, true);
    cueBuffer.setSize (8, chunk, false, false, true);
    monoScratch.setSize (1, chunk, false, false, true);
    samplerBus.setSize (2, chunk, false, false, true);
    preMasterBuffer.setSize (2, chunk, false, false, true);

    monitorAvailable.store (device->getActiveOutputChannels().countNumberOfSetBits() > 3);

    for (int i = 0; i < 4; ++i)
    {
        decks[i].prepare (sampleRate, chunk);
        strips[i].prepare (sampleRate, chunk);
        samplers[i].prepare (sampleRate, chunk);
    }
    for (int i = 0; i < 5; ++i)
    {
        fxUnits[i].prepare (sampleRate, chunk);
        pluginSlots[i].prepare (sampleRate, chunk);
    }

    // Threshold and release are set before the prepare as well, so the make-up gain stands
    // at its value from the first sample instead of gliding down from the default's.
    limiter.setThreshold (-0.3f);
    limiter.setRelease (100.0f);
    limiter.prepare ({ sampleRate, (juce::uint32) chunk, 2 });
    limiter.setThreshold (-0.3f);
    limiter.setRelease (100.0f);

    crossfaderRamp.reset ((int) std::floor (sampleRate * 0.01));
    masterRamp.reset ((int) std::floor (sampleRate * 0.02));
    cueMixRamp.reset ((int) std::floor (sampleRate * 0.02));
    headphoneRamp.reset ((int) std::floor (sampleRate * 0.02));
    crossfaderRamp.setCurrentAndTargetValue (crossfader.load());
    masterRamp.setCurrentAndTargetValue (masterVolume.load());
    cueMixRamp.setCurrentAndTargetValue (cueMix.load());
    headphoneRamp.setCurrentAndTargetValue (headphoneLevel.load());

    chunkSize.store (chunk);
    runningSampleRate.store (sampleRate);

    juce::Logger::writeToLog ("AudioEngine: Start \"" + device->getName() + "\" @ " + juce::String (sampleRate) + " Hz, "
                              + juce::String (blockSize) + " Samples");
}

void AudioEngine::audioDeviceStopped()
{
    monitorAvailable.store (false);
    runningSampleRate.store (0.0);
    juce::Logger::writeToLog (juce::String::fromUTF8 ("AudioEngine: Gerät gestoppt"));
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;

    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    if (numOutputs <= 0 || outputs[0] == nullptr || chunkSize.load() <= 0)
        return;

    float* left = outputs[0];
    float* right = numOutputs >= 2 && outputs[1] != nullptr ? outputs[1] : left;
    const bool haveCue = numOutputs >= 4 && outputs[2] != nullptr && outputs[3] != nullptr;
    float* cueLeft = haveCue ? outputs[2] : nullptr;
    float* cueRight = haveCue ? outputs[3] : nullptr;

    for (int offset = 0; offset < numSamples;)
    {
        const int n = juce::jmin (chunkSize.load(), numSamples - offset);
        renderChunk (left + offset, right + offset, haveCue ? cueLeft + offset : nullptr,
                     haveCue ? cueRight + offset : nullptr, n);
        offset += n;
    }
}

void AudioEngine::renderChunk (float* left, float* right, float* cueLeft, float* cueRight, int n) noexcept
{
    if (n <= 0 || n > chunkSize.load (std::memory_order_relaxed))
        return;

    // A one-output device still gets a full stereo master: the right half is rendered into
    // scratch memory and folded in at the end.
    const bool mono = left == right;
    if (mono)
        right = monoScratch.getWritePointer (0);
    const bool haveCue = cueLeft != nullptr && cueRight != nullptr;

    for (int i = 0; i < 4; ++i)
    {
        float* l = deckBuffer.getWritePointer (2 * i);
        float* r = deckBuffer.getWritePointer (2 * i + 1);
        decks[i].renderNextBlock (l, r, n);
        strips[i].process (l, r, n, haveCue ? cueBuffer.getWritePointer (2 * i) : nullptr,
                           haveCue ? cueBuffer.getWritePointer (2 * i + 1) : nullptr);
    }

    for (int i = 0; i < 4; ++i)
    {
        float* l = deckBuffer.getWritePointer (2 * i);
        float* r = deckBuffer.getWritePointer (2 * i + 1);
        fxUnits[i].process (l, r, n, decks[i].currentBpm.load (std::memory_order_relaxed),
                            decks[i].beatPhase.load (std::memory_order_relaxed));
        pluginSlots[i].process (l, r, n);
    }

    float* busL = samplerBus.getWritePointer (0);
    float* busR = samplerBus.getWritePointer (1);
    juce::FloatVectorOperations::clear (busL, n);
    juce::FloatVectorOperations::clear (busR, n);
    for (auto& sampler : samplers)
        sampler.renderAdd (busL, busR, n);

    crossfaderRamp.setTargetValue (crossfader.load (std::memory_order_relaxed));
    const float volume = masterVolume.load (std::memory_order_relaxed);
    masterRamp.setTargetValue (masterBoost.load (std::memory_order_relaxed) ? volume * 1.4125f : volume);
    const int curve = crossfaderCurve.load (std::memory_order_relaxed);
    int assign[4];
    for (int i = 0; i < 4; ++i)
        assign[i] = crossfaderAssign[i].load (std::memory_order_relaxed);

    const float* deckL[4];
    const float* deckR[4];
    for (int i = 0; i < 4; ++i)
    {
        deckL[i] = deckBuffer.getReadPointer (2 * i);
        deckR[i] = deckBuffer.getReadPointer (2 * i + 1);
    }
    float* preL = preMasterBuffer.getWritePointer (0);
    float* preR = preMasterBuffer.getWritePointer (1);

    // The curves cost a sine and a cosine: worked out per sample only while the fader glides.
    const bool fading = crossfaderRamp.isSmoothing();
    auto sides = mixmath::crossfaderGains (crossfaderRamp.getCurrentValue(), curve);
    for (int t = 0; t < n; ++t)
    {
        if (fading)
            sides = mixmath::crossfaderGains (crossfaderRamp.getNextValue(), curve);
        const float m = masterRamp.getNextValue();

        float mixL = 0.0f, mixR = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            const float g = assign[i] == 0 ? sides.a : (assign[i] == 2 ? sides.b : 1.0f);
            mixL += deckL[i][t] * g;
            mixR += deckR[i][t] * g;
        }
        mixL += busL[t];
        mixR += busR[t];

        // The visuals get the same clean signal as the master: a broken deck or plug-in
        // must not feed NaN into their analysis. (The master itself is cleaned below.)
        preL[t] = mixmath::finiteOrZero (mixL);
        preR[t] = mixmath::finiteOrZero (mixR);
        left[t] = mixL * m;
        right[t] = mixR * m;
    }

    auto& master = getDeck (masterDeckIndex.load (std::memory_order_relaxed));
    fxUnits[4].process (left, right, n, master.currentBpm.load (std::memory_order_relaxed),
                        master.beatPhase.load (std::memory_order_relaxed));
    pluginSlots[4].process (left, right, n);

    float largest = 0.0f;
    for (int t = 0; t < n; ++t)
    {
        left[t] = mixmath::finiteOrZero (left[t]);
        right[t] = mixmath::finiteOrZero (right[t]);
        largest = std::max (largest, std::max (std::abs (left[t]), std::abs (right[t])));
    }
    if (largest > 1.0f)
        masterClip.store (true, std::memory_order_relaxed);

    masterSink.call ([&] (MasterAudioSink& sink) { sink.pushMasterBlock (preL, preR, n); });

    float* masterChannels[2] = { left, right };
    juce::dsp::AudioBlock<float> masterBlock (masterChannels, 2, (size_t) n);
    limiter.process (juce::dsp::ProcessContextReplacing<float> (masterBlock));

    float peakL = 0.0f, peakR = 0.0f;
    for (int t = 0; t < n; ++t)
    {
        peakL = std::max (peakL, std::abs (left[t]));
        peakR = std::max (peakR, std::abs (right[t]));
    }
    masterPeakLeft.store (peakL, std::memory_order_relaxed);
    masterPeakRight.store (peakR, std::memory_order_relaxed);

    if (haveCue)
    {
        cueMixRamp.setTargetValue (cueMix.load (std::memory_order_relaxed));
        headphoneRamp.setTargetValue (headphoneLevel.load (std::memory_order_relaxed));
        bool cued[4];
        const float* cueL[4];
        const float* cueR[4];
        for (int i = 0; i < 4; ++i)
        {
            cued[i] = cueEnabled[i].load (std::memory_order_relaxed);
            cueL[i] = cueBuffer.getReadPointer (2 * i);
            cueR[i] = cueBuffer.getReadPointer (2 * i + 1);
        }

        float cueGain = 0.0f, masterGain = 0.0f;
        const auto blend = [&] (float c) {
            const float k = juce::jlimit (0.0f, 1.0f, c);
            cueGain = std::cos (mixmath::halfPi * k);
            masterGain = std::sin (mixmath::halfPi * k);
        };
        const bool blending = cueMixRamp.isSmoothing();
        blend (cueMixRamp.getCurrentValue());

        for (int t = 0; t < n; ++t)
        {
            float sumL = 0.0f, sumR = 0.0f;
            for (int i = 0; i < 4; ++i)
            {
                if (cued[i])
                {
                    sumL += cueL[i][t];
                    sumR += cueR[i][t];
                }
            }
            // Headphones are cleaned like the master: a NaN from a cued deck is silence.
            sumL = mixmath::finiteOrZero (sumL);
            sumR = mixmath::finiteOrZero (sumR);

            if (blending)
                blend (cueMixRamp.getNextValue());
            const float h = headphoneRamp.getNextValue();
            cueLeft[t] = mixmath::finiteOrZero ((sumL * cueGain + left[t] * masterGain) * h);
            cueRight[t] = mixmath::finiteOrZero ((sumR * cueGain + right[t] * masterGain) * h);
        }
    }

    recorder.write (left, right, n);

    if (mono)
        for (int t = 0; t < n; ++t)
            left[t] = (left[t] + right[t]) * 0.5f;
}
