#include "audio/TrackLoader.h"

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

class LoadJob final : public juce::ThreadPoolJob
{
public:
    LoadJob (const TrackLoader& l, juce::File f, TrackLoader::Callback cb)
        : juce::ThreadPoolJob ("TrackLoader"), loader (l), file (std::move (f)), callback (std::move (cb))
    {
    }

    JobStatus runJob() override
    {
        juce::String error;
        auto track = loader.decode (file, error);
        juce::MessageManager::callAsync ([cb = callback, track = std::move (track), error]() mutable
                                         { cb (track, error); });
        return jobHasFinished;
    }

private:
    const TrackLoader& loader;
    juce::File file;
    TrackLoader::Callback callback;
};
} // namespace

TrackLoader::TrackLoader()
    : pool (poolThreadCount(), 0, juce::Thread::Priority::low)
{
    formats.registerBasicFormats();
}

TrackLoader::~TrackLoader()
{
    pool.removeAllJobs (true, 10000);
}

void TrackLoader::loadAsync (const juce::File& file, Callback callback)
{
    jassert (callback != nullptr);
    pool.addJob (new LoadJob (*this, file, std::move (callback)), true);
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

std::shared_ptr<LoadedTrack> TrackLoader::decode (const juce::File& file, juce::String& error) const
{
    error.clear();
    std::shared_ptr<LoadedTrack> track;

    std::unique_ptr<juce::AudioFormatReader> reader (const_cast<juce::AudioFormatManager&> (formats).createReaderFor (file));
    if (reader == nullptr)
    {
        error = juce::String (juce::CharPointer_UTF8 ("Format wird nicht unterstützt oder die Datei ist beschädigt."));
    }
    else
    {
        const auto frames = (std::int64_t) reader->lengthInSamples;
        const double rate = reader->sampleRate;

        if (frames <= 0)
        {
            error = juce::String (juce::CharPointer_UTF8 ("Die Datei enthält keine Audiodaten."));
        }
        else if (frames > maxFrames || (double) frames > (double) (std::int64_t) (rate * maxSeconds))
        {
            error = "Die Datei ist zu lang (max. 4 Stunden).";
        }
        else
        {
            // A decode the machine cannot hold would end with the kernel killing the whole
            // program mid-set, so it is refused before anything is allocated.
            const auto needed = frames * 2 * (std::int64_t) sizeof (float);
            const auto available = availableMemoryBytes();
            if (available >= 0 && needed > available)
            {
                error = "Nicht genug Arbeitsspeicher, um die Datei zu laden.";
            }
            else
            {
                try
                {
                    track = std::make_shared<LoadedTrack>();
                    track->buffer.setSize (2, (int) frames, false, true);   // zeroed: a broken tail stays silent
                    // The read's own result is ignored: a file that breaks off part-way
                    // still gives a track of the announced length, silent at the end.
                    reader->read (&track->buffer, 0, (int) frames, 0, true, true);
                    track->sampleRate = rate;
                    track->lengthSamples = frames;
                    track->lengthSeconds = (double) frames / rate;
                    track->title = file.getFileNameWithoutExtension();
                    track->file = file;
                }
                catch (const std::bad_alloc&)
                {
                    track.reset();
                    error = "Nicht genug Arbeitsspeicher, um die Datei zu laden.";
                }
            }
        }
    }

    if (error.isNotEmpty())
        juce::Logger::writeToLog ("TrackLoader: \"" + file.getFullPathName() + "\" -> " + error);

    return track;
}
