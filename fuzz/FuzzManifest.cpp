// An update-server answer: the manifest reader on a body that came through the text gate, as
// the update check hands it over.

#include "fuzz/FuzzFiles.h"

#include "core/SafeText.h"
#include "updates/UpdateService.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto info = kavro::updates::UpdateService::readManifest (safetext::fromUtf8 (data, size), "1.6.1");
    juce::ignoreUnused (info.version.length(), info.error.length());
    return 0;
}
