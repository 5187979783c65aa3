/*
 * Renders the stored waveform of a track as an image of the requested size. The work runs as a
 * queued job, and the image is posted to the callback.
 */
#include "library/LibraryService.h"

#include "core/SafeText.h"
#include "library/LibraryServiceDetail.h"
#include "library/WavePalette.h"

//==============================================================================
void LibraryService::getWaveformStripe (long long trackId, int width, int height, std::function<void (juce::Image)> callback)
{
    // The image has no other receiver, so without a callback no job is queued.
    if (! callback)
        return;

    enqueue ([this, trackId, width, height, callback = std::move (callback)] {
        // Stays a null image when there is no usable waveform or rendering throws; the callback
        // still gets it and should check isValid.
        juce::Image stripe;
        if (database.isOpen() && trackId > 0)
        {
            try
            {
                const auto stored = database.loadAnalysis (trackId);
                if (const auto waveform = WaveformData::deserialize (stored.waveformBlob.getData(), stored.waveformBlob.getSize()))
                    stripe = wavepalette::renderStripe (*waveform, width, height);
            }
            catch (const std::exception& e)
            {
                libraryservice::logLine ("LibraryService: Stripe rendern fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
            }
        }
        libraryservice::post (callback, stripe);
    }, true);
}
