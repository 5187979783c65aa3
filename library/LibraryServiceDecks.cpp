#include "library/LibraryService.h"

#include "analysis/StemEngine.h"
#include "library/LibraryServiceDetail.h"

void LibraryService::queryStemAvailability (const juce::String& path, std::function<void (bool)> onResult)
{
    if (! onResult)
        return;

    // Needs no database: the cache lookup opens the audio file itself.
    enqueue ([path, onResult = std::move (onResult)] {
        const bool cached = StemEngine::hasCacheForFile (juce::File (path));
        libraryservice::post (onResult, cached);
    }, true);
}
