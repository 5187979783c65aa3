#pragma once

#include "audio/ChannelStrip.h"
#include "audio/Deck.h"
#include "audio/FxUnit.h"
#include "audio/OneShotSampler.h"
#include "audio/PluginSlot.h"
#include "audio/Recorder.h"
#include "audio/TrackLoader.h"
#include "analysis/StemEngine.h"
#include "core/CallSlot.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

/** The one owner of the sound card and of every real-time unit: four decks with their
    channel strips and pad samplers, five FX units and plug-in slots (index 4 is the
    master's), the crossfader and master chain with its limiter, the headphone cue, the
    recorder, the track loader and the preview player.

    The device thread runs the callback, which cuts each device block into chunks of at
    most `chunkSize` frames and renders them with renderChunk(). Everything else is for the
    message thread: the setters and getters, and the public atomics, which the audio thread
    reads once per chunk.
*/
class AudioEngine : private juce::AudioIODeviceCallback
{
public:
    /** Receives the pre-master mix of every chunk on the audio thread. An implementation
        copies what it needs, takes no lock, allocates nothing and never changes the
        buffers, which are valid only during the call. */
    class MasterAudioSink
    {
    public:
        virtual ~MasterAudioSink() = default;
        virtual void pushMasterBlock (const float* left, const float* right, int numFrames) = 0;
    };

    /** Opens the sound card from the saved device state (or the default device) and
        starts the preview player. Message thread. */
    explicit AudioEngine (const juce::XmlElement* savedDeviceState);
    ~AudioEngine() override;

    //==============================================================================
    // Parameters: written by the message thread, read by the audio thread once per chunk.

    std::atomic<float> crossfader { 0.5f };   ///< 0 = full A side, 1 = full B side
    std::atomic<int> crossfaderCurve { 0 };   ///< 0 additive, 1 constant power, 2 sharp
    std::atomic<float> masterVolume { 1.0f }; ///< linear master gain
    std::atomic<int> crossfaderAssign[4] { 0, 2, 1, 1 }; ///< per deck: 0 A, 1 thru, 2 B
    std::atomic<bool> masterBoost { false };  ///< +3 dB on the master gain
    std::atomic<float> cueMix { 0.0f };       ///< headphones: 0 cued decks only, 1 master only
    std::atomic<float> headphoneLevel { 1.0f };
    std::atomic<float> masterPeakLeft { 0.0f }, masterPeakRight { 0.0f }; ///< after the limiter, per chunk
    std::atomic<bool> masterClip { false };   ///< latched when the master exceeded 1.0 before the limiter
    /** The master sink: exchanging one out returns once the audio thread can no longer be
        inside it, so its owner may delete it right away. */
    CallSlot<MasterAudioSink> masterSink;

    //==============================================================================
    // The owned parts are declared in the order they must be built: the device manager
    // first and destroyed last, the units after the preview player, so public and private
    // members alternate below.
    juce::AudioDeviceManager deviceManager;
    TrackLoader trackLoader;

private:
    juce::AudioFormatManager previewFormats;
    juce::TimeSliceThread previewThread { "preview" };
    juce::AudioTransportSource previewTransport;
    juce::AudioSourcePlayer previewPlayer;
    std::unique_ptr<juce::AudioFormatReaderSource> previewSource;

    Deck decks[4] { Deck (0), Deck (1), Deck (2), Deck (3) };
    ChannelStrip strips[4];

public:
    OneShotSampler samplers[4];
    StemEngine stemEngine;
    FxUnit fxUnits[5];
    PluginSlot pluginSlots[5];
    Recorder recorder;

    std::atomic<int> masterDeckIndex { 0 };
    std::atomic<bool> cueEnabled[4] { false, false, false, false };
    std::atomic<bool> monitorAvailable { false }; ///< the device has outputs 3 and 4 for the headphones

    //==============================================================================
    /** Deck 1..3 for index 1..3, deck 0 for every other index. Any thread: it only picks. */
    Deck& getDeck (int index) noexcept;
    /** The channel strip of a deck, by the same rule as getDeck(). Message thread. */
    ChannelStrip& getChannelStrip (int index) noexcept;

    /** Makes deck clamp(index, 0, 3) the sync master of all four decks. Any thread: atomic stores only. */
    void setMasterDeck (int index) noexcept;
    /** Hands the sync master role to a playing deck once the master has run out.
        Message thread, once per second. */
    void maintainSyncMaster();
    void setQuantizeEnabled (bool enabled) noexcept;
    void setCueEnabled (int index, bool on) noexcept;
    bool isCueEnabled (int index) const noexcept;
    bool isDeviceRunning() const;

    //==============================================================================
    // Preview player: a file played from disk on top of the finished master. Message thread.

    void previewLoad (const juce::File& file, double startSeconds, bool autoplay);
    void previewTogglePlay();
    void previewStop();
    void previewSetPosition (double seconds);
    double previewGetPosition() const;
    double previewGetLengthSeconds() const;
    bool previewIsPlaying() const;

    //==============================================================================
    /** Renders one chunk of 1..chunkSize frames into the master outputs and, when both
        cue pointers are given, the headphone outputs. left and right may be the same
        pointer (a one-output device). This is called on the audio thread. */
    void renderChunk (float* left, float* right, float* cueLeft, float* cueRight, int numFrames) noexcept;

    /** The largest chunk renderChunk() accepts; 0 until the first device start. */
    int getChunkSize() const noexcept { return chunkSize.load(); }

    /** The sample rate of the running device, 0 while none runs. Stored when the device
        starts and stops, so any thread may read it without touching the device object,
        which the message thread may be closing or deleting at that moment. */
    double getRunningSampleRate() const noexcept { return runningSampleRate.load(); }

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    juce::AudioBuffer<float> deckBuffer, cueBuffer, monoScratch, samplerBus, preMasterBuffer;
    juce::dsp::Limiter<float> limiter;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> crossfaderRamp, masterRamp, cueMixRamp, headphoneRamp;
    std::atomic<int> chunkSize { 0 };
    std::atomic<double> runningSampleRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
