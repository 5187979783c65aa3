// The news page: the small HTML reader on a page that came through the text gate.

#include "fuzz/FuzzFiles.h"

#include "core/SafeText.h"
#include "updates/HtmlParser.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto page = safetext::fromUtf8 (data, size);
    juce::ignoreUnused (kavro::updates::parseHtmlLite (page).size(), kavro::updates::htmlLiteToPlainText (page).length());
    return 0;
}
