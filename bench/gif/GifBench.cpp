#include "bench/support/PeakMemory.h"
#include "gif/GifDecoder.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <vector>

namespace
{
constexpr int width = 480, height = 270, frameCount = 200;

// A 480x270 animation of 200 full frames with a 256-colour map: a moving gradient, so the
// frames do not compress to nothing.
juce::File writeAnimation ()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-200.gif");
    if (file.existsAsFile ())
        return file;

    int error = 0;
    GifFileType* gif = EGifOpenFileName (file.getFullPathName ().toRawUTF8 (), false, &error);
    std::vector<GifColorType> colours (256);
    for (int i = 0; i < 256; ++i)
        colours[(size_t) i] = {(GifByteType) i, (GifByteType) (255 - i), (GifByteType) (i * 7)};
    ColorMapObject* map = GifMakeMapObject (256, colours.data ());
    EGifSetGifVersion (gif, true);
    EGifPutScreenDesc (gif, width, height, 8, 0, map);

    std::vector<GifPixelType> row ((size_t) width);
    for (int f = 0; f < frameCount; ++f)
    {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 4, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        const auto length = EGifGCBToExtension (&gcb, extension);
        EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int) length, extension);
        EGifPutImageDesc (gif, 0, 0, width, height, false, nullptr);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
                row[(size_t) x] = (GifPixelType) ((x + y + f * 3) & 255);
            EGifPutLine (gif, row.data (), width);
        }
    }
    EGifCloseFile (gif, &error);
    GifFreeMapObject (map);
    return file;
}

void BM_LoadFrames200 (benchmark::State& state)
{
    const auto file = writeAnimation ();
    peakmemory::resetPeak ();
    const auto before = peakmemory::currentResidentBytes ();
    size_t frames = 0;
    for (auto _ : state)
    {
        auto result = media::loadFrames (file);
        frames = result.size ();
        benchmark::DoNotOptimize (result);
    }
    state.counters["frames"] = (double) frames;
    state.counters["peakMiB"] = (double) (peakmemory::peakResidentBytes () - before) / (1024.0 * 1024.0);
}
BENCHMARK (BM_LoadFrames200)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN ();
