#include "audio/TrackLoader.h"

#include "core/AudioGate.h"
#include "core/FileReach.h"
#include "look/Localization.h"

#include <unistd.h>

#include <new>

namespace
{
int poolThreadCount()
{
    const int processors = juce::SystemStats::getNumCpus();
    if (processors <= 0)
        return 2;
    return juce::jlimit (2, 4, processors - 1);
}

// MemAvailable of /proc/meminfo in bytes, or -1 when the kernel does not report it.
std::int64_t memAvailableFromProc()
{
    const auto text = juce::File ("/proc/meminfo").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.startsWith ("MemAvailable:"))
        {
            const auto kb = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            return kb > 0 ? (std::int64_t) kb * 1024 : -1;
        }
    }
    return -1;
}

} // namespace

TrackLoader::TrackLoader()
    : pool ("Track Loader", poolThreadCount(), threadpriority::Work::userWaiting)
{
    audiogate::registerFormats (formats);
}

// The pool's destructor drops the loads still waiting and waits for the running ones.
TrackLoader::~TrackLoader() = default;

void TrackLoader::loadAsync (const juce::File& file, Callback callback)
{
    jassert (callback != nullptr);
    pool.add ([this, file, callback = std::move (callback), counter = delivered] (const WorkerPool::StopFlag& stopRequested) {
        juce::String error;
        auto track = decode (file, error, &stopRequested);
        if (stopRequested.load())
            return;
        juce::MessageManager::callAsync ([callback, counter, track = std::move (track), error]
                                         {
                                             callback (track, error);
                                             ++*counter;
                                         });
    });
}

std::int64_t TrackLoader::availableMemoryBytes() const
{
    const auto limit = memoryLimitForTesting.load();
    if (limit >= 0)
        return limit;

    auto available = memAvailableFromProc();
    if (available < 0)
    {
        const long pages = sysconf (_SC_AVPHYS_PAGES);
        const long pageSize = sysconf (_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0)
            available = (std::int64_t) pages * (std::int64_t) pageSize;
    }
    return available;
}

std::shared_ptr<LoadedTrack> TrackLoader::decode (const juce::File& file, juce::String& error, const std::atomic<bool>* stop) const
{
    error.clear();
    std::shared_ptr<LoadedTrack> track;
    const auto noAudio = juce::String (juce::CharPointer_UTF8 (i18n::mark ("Die Datei enthält keine Audiodaten.")));
    const juce::String tooLong = i18n::mark ("Die Datei ist zu lang (max. 4 Stunden).");
    const juce::String noMemory = i18n::mark ("Nicht genug Arbeitsspeicher, um die Datei zu laden.");
    const juce::String wentAway = i18n::mark ("Die Datei war beim Laden nicht mehr erreichbar.");

    // A file that is not there, or that this user may not read, is neither damaged nor
    // without audio: the deck says which.
    const auto unreachable = [&file] {
        const auto reach = filereach::reach (file);
        if (reach == filereach::Reach::readable)
            return juce::String();
        if (reach == filereach::Reach::unreadable)
            return juce::String (juce::CharPointer_UTF8 (i18n::mark ("Die Datei ist da, aber hier nicht lesbar (Zugriffsrechte).")));
        return juce::String (i18n::mark ("Datei nicht gefunden"));
    };

    error = unreachable();
    std::unique_ptr<juce::AudioFormatReader> reader (error.isEmpty() ? const_cast<juce::AudioFormatManager&> (formats).createReaderFor (file)
                                                                     : nullptr);
    if (reader == nullptr)
    {
        // A file that went or closed itself off since the look above is no damaged one.
        if (error.isEmpty() && (error = unreachable()).isEmpty())
            error = juce::String (juce::CharPointer_UTF8 (i18n::mark ("Format wird nicht unterstützt oder die Datei ist beschädigt.")));
    }
    else
    {
        const auto frames = (std::int64_t) reader->lengthInSamples;
        const double rate = reader->sampleRate;
        const auto limit = std::min (maxFrames, (std::int64_t) (rate * maxSeconds));

        if (frames <= 0)
        {
            error = noAudio;
        }
        else if (frames > limit)
        {
            error = tooLong;
        }
        else
        {
            // A decode the machine cannot hold would end with the kernel killing the whole
            // program mid-set, so every allocation of the buffer is asked for first.
            const auto mayAllocate = [this] (std::int64_t bytes) {
                const auto available = availableMemoryBytes();
                return available < 0 || bytes <= available;
            };
            try
            {
                track = std::make_shared<LoadedTrack>();
                std::int64_t decoded = 0;
                // The decode ends where the stream really ends: a file cut short or a header
                // that claims more gives the audio that is there, never a silent tail.
                switch (audiogate::decodeWhole (*reader, track->buffer, limit, decoded, mayAllocate, stop))
                {
                    case audiogate::DecodeEnd::stopped: track.reset(); return track;
                    case audiogate::DecodeEnd::tooLong: error = tooLong; break;
                    case audiogate::DecodeEnd::noMemory: error = noMemory; break;
                    // What decoded before the file refused a read is no track: the deck says
                    // the file went away, and no length is taken from it.
                    case audiogate::DecodeEnd::readFailed: error = wentAway; break;
                    case audiogate::DecodeEnd::complete:
                        if (decoded <= 0)
                            error = noAudio;
                        break;
                }
                if (error.isEmpty())
                {
                    track->sampleRate = rate;
                    track->lengthSamples = decoded;
                    track->lengthSeconds = (double) decoded / rate;
                    track->title = file.getFileNameWithoutExtension();
                    track->file = file;
                }
                else
                {
                    track.reset();
                }
            }
            catch (const std::bad_alloc&)
            {
                track.reset();
                error = noMemory;
            }
        }
    }

    if (error.isNotEmpty())
        juce::Logger::writeToLog ("TrackLoader: \"" + file.getFullPathName() + "\" -> " + error);

    return track;
}
