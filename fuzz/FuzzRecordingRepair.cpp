// The start-up repair of a recording the last run did not finish, on any bytes: a file it
// does not repair (whole, refused) is left byte for byte as it was, and a file it repaired
// needs no second repair. The same bytes as a journal are read without harm.

#include "fuzz/FuzzFiles.h"

#include "audio/RecordingJournal.h"
#include "audio/RecordingRepair.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto journal = fuzzfiles::writeInput (data, size, "journal");
    juce::ignoreUnused (RecordingJournal::read (journal));

    const auto file = fuzzfiles::writeInput (data, size, size >= 4 && std::memcmp (data, "fLaC", 4) == 0 ? "flac" : "wav");
    // Half of the inputs come with a length at the recorder's last flush, as a journal gives it.
    recordingrepair::Options options;
    if (size > 0 && (data[size - 1] & 1) != 0)
        options.flushedBytes = (std::int64_t) ((data[size - 1] * 7919u) % (size + 1));
    const auto first = recordingrepair::repair (file, options);

    juce::MemoryBlock after;
    file.loadFileAsData (after);
    if (first.outcome != recordingrepair::Outcome::repaired)
    {
        if (after.getSize() != size || (size > 0 && std::memcmp (after.getData(), data, size) != 0))
            std::abort(); // a file not repaired was written
        return 0;
    }
    const auto second = recordingrepair::repair (file, options);
    juce::MemoryBlock again;
    file.loadFileAsData (again);
    if (second.outcome != recordingrepair::Outcome::intact || again != after)
        std::abort(); // a repaired file was not left whole
    return 0;
}
