#include "audio/AlsaStream.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Every stream whose thread has not ended, in the order they were started. Never freed: a
// thread left inside the driver may still reach it while the program's statics go.
struct Registry
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<AlsaStream*> streams;
    std::uint64_t started = 0;
};

Registry& registry()
{
    static auto* r = new Registry;
    return *r;
}

void leaveRegistry (AlsaStream* stream)
{
    auto& r = registry();
    {
        const std::lock_guard<std::mutex> hold (r.lock);
        r.streams.erase (std::find (r.streams.begin(), r.streams.end(), stream));
    }
    r.changed.notify_all();
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// The sample formats tried, best first, each with the converter from the callback's floats.
// Big-endian formats are left to ALSA's plug devices.
using ConverterMaker = std::unique_ptr<juce::AudioData::Converter> (*) (bool interleaved, int channels);

template <typename Sample>
std::unique_ptr<juce::AudioData::Converter> makeConverter (bool interleaved, int channels)
{
    using Data = juce::AudioData;
    using Source = Data::Pointer<Data::Float32, Data::NativeEndian, Data::NonInterleaved, Data::Const>;
    if (interleaved)
        return std::make_unique<Data::ConverterInstance<Source, Data::Pointer<Sample, Data::LittleEndian, Data::Interleaved, Data::NonConst>>> (1, channels);
    return std::make_unique<Data::ConverterInstance<Source, Data::Pointer<Sample, Data::LittleEndian, Data::NonInterleaved, Data::NonConst>>> (1, 1);
}

struct SampleFormat
{
    snd_pcm_format_t format;
    int bits;
    int bytes;
    ConverterMaker converter;
};

const SampleFormat sampleFormats[] = {
    { SND_PCM_FORMAT_FLOAT_LE, 32, 4, makeConverter<juce::AudioData::Float32> },
    { SND_PCM_FORMAT_S32_LE, 32, 4, makeConverter<juce::AudioData::Int32> },
    { SND_PCM_FORMAT_S24_3LE, 24, 3, makeConverter<juce::AudioData::Int24> },
    { SND_PCM_FORMAT_S24_LE, 24, 4, makeConverter<juce::AudioData::Int24in32> },
    { SND_PCM_FORMAT_S16_LE, 16, 2, makeConverter<juce::AudioData::Int16> },
};
} // namespace

std::shared_ptr<AlsaStream> AlsaStream::start (const Format& format)
{
    std::shared_ptr<AlsaStream> stream (new AlsaStream (format));
    auto& r = registry();
    {
        const std::lock_guard<std::mutex> hold (r.lock);
        stream->order = r.started++;
        r.streams.push_back (stream.get());
    }
    try
    {
        // The thread holds the stream until it has closed the PCM and said so; an owner that
        // left it may be long gone by then.
        std::thread ([stream] {
            pthread_setname_np (pthread_self(), "ALSA Output");
            stream->run();
            leaveRegistry (stream.get());
            stream->finished.signal();
        }).detach();
    }
    catch (const std::system_error&)
    {
        leaveRegistry (stream.get());
        stream->fail (-EAGAIN);
        stream->settled.signal();
        stream->finished.signal();
    }
    return stream;
}

AlsaStream::AlsaStream (const Format& formatIn) : format (formatIn), createdMs (nowMs()) {}

AlsaStream::~AlsaStream() = default;

int AlsaStream::threadsAlive()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> hold (r.lock);
    return (int) r.streams.size();
}

bool AlsaStream::waitWhileOpening (int timeoutMs)
{
    const double until = nowMs() + timeoutMs;
    while (state.load() == State::opening)
    {
        const double left = until - nowMs();
        if (left <= 0.0)
            return false;
        settled.wait (juce::jmin (10.0, left));
    }
    return state.load() == State::running;
}

juce::String AlsaStream::getError() const
{
    if (state.load() != State::failed)
        return {};
    return "\"" + format.pcmName + "\": " + juce::String::fromUTF8 (snd_strerror (alsaError.load()));
}

bool AlsaStream::end (int boundMs)
{
    auto& r = registry();
    {
        // Under the registry's lock: a thread about to wait for an earlier stream sees it.
        const std::lock_guard<std::mutex> hold (r.lock);
        exitRequested.store (true);
    }
    r.changed.notify_all();
    return finished.wait (boundMs);
}

double AlsaStream::msNotAnswered() const noexcept
{
    switch (state.load())
    {
        case State::waiting:
        case State::opening: return nowMs() - createdMs;
        case State::running:
        {
            const double since = writeSinceMs.load();
            return since > 0.0 ? juce::jmax (0.0, nowMs() - since) : 0.0;
        }
        case State::failed:
        case State::ended: break;
    }
    return 0.0;
}

bool AlsaStream::fail (int alsaErrorIn)
{
    alsaError.store (alsaErrorIn < 0 ? alsaErrorIn : -EIO);
    state.store (State::failed);
    return false;
}

//==============================================================================
void AlsaStream::run()
{
    if (! waitForEarlierStreams())
    {
        state.store (State::ended);
        settled.signal();
        return;
    }
    state.store (State::opening);
    const bool opened = open();
    if (opened)
        state.store (State::running);
    settled.signal();
    if (opened)
        play();
    if (pcm != nullptr)
        snd_pcm_close (pcm); // here, on the one thread that writes to it
    pcm = nullptr;
    if (state.load() != State::failed)
        state.store (State::ended);
    settled.signal();
}

bool AlsaStream::waitForEarlierStreams()
{
    auto& r = registry();
    std::unique_lock<std::mutex> hold (r.lock);
    const auto free = [this, &r] {
        if (exitRequested.load())
            return true;
        for (auto* other : r.streams)
            if (other->order < order && other->format.pcmName == format.pcmName)
                return false;
        return true;
    };
    if (! free())
    {
        state.store (State::waiting);
        settled.signal();
        r.changed.wait (hold, free);
    }
    return ! exitRequested.load();
}

bool AlsaStream::open()
{
    int error = 0;
    const auto ok = [&error] (int result) {
        error = result;
        return result >= 0;
    };
    if (! ok (snd_pcm_open (&pcm, format.pcmName.toRawUTF8(), SND_PCM_STREAM_PLAYBACK, 0)))
    {
        pcm = nullptr;
        return fail (error);
    }

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca (&hw);
    if (! ok (snd_pcm_hw_params_any (pcm, hw)))
        return fail (error);
    if (snd_pcm_hw_params_set_access (pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0)
        isInterleaved = true;
    else if (snd_pcm_hw_params_set_access (pcm, hw, SND_PCM_ACCESS_RW_NONINTERLEAVED) >= 0)
        isInterleaved = false;
    else
        return fail (-EINVAL);

    const SampleFormat* chosen = nullptr;
    for (const auto& candidate : sampleFormats)
        if (snd_pcm_hw_params_set_format (pcm, hw, candidate.format) >= 0)
        {
            chosen = &candidate;
            break;
        }
    if (chosen == nullptr)
        return fail (-EINVAL);

    // The callback is prepared for exactly this rate: a device that played another would play
    // every deck off pitch.
    const auto wanted = (unsigned int) juce::roundToInt (format.sampleRate);
    unsigned int rate = wanted, periods = 4;
    auto period = (snd_pcm_uframes_t) format.blockSize;
    int dir = 0;
    if (! (ok (snd_pcm_hw_params_set_rate_near (pcm, hw, &rate, nullptr))
           && ok (rate == wanted ? 0 : -EINVAL)
           && ok (snd_pcm_hw_params_set_channels (pcm, hw, (unsigned int) format.pcmChannels))
           && ok (snd_pcm_hw_params_set_periods_near (pcm, hw, &periods, &dir))
           && ok (snd_pcm_hw_params_set_period_size_near (pcm, hw, &period, &dir))
           && ok (snd_pcm_hw_params (pcm, hw))))
        return fail (error);
    if (snd_pcm_hw_params_get_period_size (hw, &period, &dir) >= 0 && snd_pcm_hw_params_get_periods (hw, &periods, &dir) >= 0)
        latencyFrames.store ((int) period * ((int) periods - 1));

    // Started once a period is there, never stopped by an underrun: the card plays silence
    // until the next block comes.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca (&sw);
    snd_pcm_uframes_t boundary = 0;
    if (! (ok (snd_pcm_sw_params_current (pcm, sw))
           && ok (snd_pcm_sw_params_get_boundary (sw, &boundary))
           && ok (snd_pcm_sw_params_set_silence_threshold (pcm, sw, 0))
           && ok (snd_pcm_sw_params_set_silence_size (pcm, sw, boundary))
           && ok (snd_pcm_sw_params_set_start_threshold (pcm, sw, period))
           && ok (snd_pcm_sw_params_set_stop_threshold (pcm, sw, boundary))
           && ok (snd_pcm_sw_params (pcm, sw))
           && ok (snd_pcm_prepare (pcm))))
        return fail (error);

    rendered.setSize (format.pcmChannels, format.blockSize);
    rendered.clear();
    callbackChannels.clearQuick();
    for (int c = 0; c < format.pcmChannels; ++c)
        if (format.activeChannels[c])
            callbackChannels.add (rendered.getWritePointer (c));
    sampleBytes = chosen->bytes;
    frameBytes = sampleBytes * format.pcmChannels;
    converter = chosen->converter (isInterleaved, format.pcmChannels);
    converted.allocate ((size_t) frameBytes * (size_t) format.blockSize, true);
    channelStarts.resize ((size_t) format.pcmChannels);
    bitDepth.store (chosen->bits);
    return true;
}

void AlsaStream::play()
{
    const int frames = format.blockSize;
    char* bytes = converted.get();
    while (! exitRequested.load())
    {
        const bool called = callbackSlot.call ([&] (juce::AudioIODeviceCallback& cb) {
            cb.audioDeviceIOCallbackWithContext (nullptr, 0, callbackChannels.getRawDataPointer(), callbackChannels.size(), frames, {});
        });
        if (! called)
            rendered.clear();

        for (int c = 0; c < format.pcmChannels; ++c)
        {
            if (isInterleaved)
                converter->convertSamples (bytes, c, rendered.getReadPointer (c), 0, frames);
            else
                converter->convertSamples (bytes + (size_t) c * (size_t) sampleBytes * (size_t) frames, rendered.getReadPointer (c), frames);
        }

        // Blocks as long as the card holds it: that is how the stream keeps time, and a card
        // that stops taking audio keeps it here.
        writeSinceMs.store (nowMs());
        for (int done = 0; done < frames;)
        {
            snd_pcm_sframes_t written;
            if (isInterleaved)
            {
                written = snd_pcm_writei (pcm, bytes + (size_t) done * (size_t) frameBytes, (snd_pcm_uframes_t) (frames - done));
            }
            else
            {
                for (int c = 0; c < format.pcmChannels; ++c)
                    channelStarts[(size_t) c] = bytes + ((size_t) c * (size_t) frames + (size_t) done) * (size_t) sampleBytes;
                written = snd_pcm_writen (pcm, channelStarts.data(), (snd_pcm_uframes_t) (frames - done));
            }
            if (written >= 0)
            {
                done += (int) written;
                continue;
            }
            if (written == -EPIPE)
                xruns.fetch_add (1);
            if (const int error = snd_pcm_recover (pcm, (int) written, 1); error < 0)
            {
                writeSinceMs.store (0.0);
                fail (error);
                return;
            }
        }
        writeSinceMs.store (0.0);
    }
}
