// The cost of the main window's text drawn through the shaped interface typeface against the
// framework's own typeface of the language's face (one face, no fallback, no shaping), both in
// one run. Times are the drawing thread's CPU time per frame; "allocs" are heap allocations
// per steady frame. The framework's software renderer allocates a clip region for every glyph
// it fills, so the plain drawing's count is the floor: the shaped typeface adds none to it.
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/ThreadCpuClock.h"
#include "look/Localization.h"
#include "look/ShapedTypeface.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{
using i18n::Lang;

// The texts of the main window at 1920×1080 with two decks, as its views draw them: the top
// bar, the waveform strip, the FX units, both decks, the mixer and the library's header.
const char* const mainWindowTexts[] {
    "AUTOMIX", "VFX-STUDIO", "REC", "126", "TEMPO", "04:35", "ZEIT", "1.3%", "DSP", "0%", "CPU", "18%", "RAM",
    "BEND", "10 %", "Bend", "NEWS", "EINSTELLUNGEN", "GRID", "SYNC", "MASTER", "SYNC", "MASTER",
    "KEIN TRACK GELADEN", "KEIN TRACK GELADEN", "ECHO", "ON", "TIME", "FEEDB", "MIX", "Plugin laden...", "EDIT",
    "ECHO", "ON", "TIME", "FEEDB", "MIX", "Plugin laden...", "EDIT", "ECHO", "ON", "MIX", "EDIT",
    "Kein Track", "Kein Track", "KEIN TRACK GELADEN", "KEIN TRACK GELADEN", "IN", "OUT", "4 \xe2\x96\xbe", "1", "2", "4",
    "8", "16", "ACTIVE", "BEAT JUMP", "KEY", "-", "\xc2\xb1" "0 \xe2\x96\xbe", "SYNC", "SLIP", "Q", "DECK", "PAD",
    "STEMS", "CUE", "Master", "--:--", "IN", "OUT", "ACTIVE", "BEAT JUMP", "KEY", "SLIP", "DECK", "PAD", "STEMS",
    "CUE", "MIXER", "EQ", "FILTER", "MASTER", "TRIM", "TRIM", "HI", "MID", "LOW", "FARBE", "HI", "MID", "LOW",
    "FARBE", "CUE", "CUE", "CUE/MIX KOPFH\xc3\x96RER", "PHASE", "VOLL", "-12", "-24", "-48", "BIBLIOTHEK",
    "DATEIEN", "Suchen \xe2\x80\xa6", "ORDNER IMPORTIEREN", "TRACKS IMPORTIEREN", "SET CREATOR", "#", "BPM",
    "POWER", "COVER", "TITEL", "INTERPRET", "VORSCHAU", "DAUER", "BEWERTUNG", "GENRE", "HINZUGEF\xc3\x9cGT",
    "NAME", "GESPIELT", "+ SAMMLUNG", "+ PLAYLIST", "BEREIT",
};

const Lang languages[] { Lang::en, Lang::ja, Lang::hi };

// The face each language was drawn in before the shaped typeface, in the weight asked for:
// the framework's own typeface read from the font file. Hindi was drawn in FreeSans, which has
// Devanagari and Latin letters (unshaped); Japanese in the Noto Sans CJK collection's first face.
juce::Typeface::Ptr plainFace (Lang lang, bool bold)
{
    const char* file = lang == Lang::ja   ? (bold ? "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
                                                  : "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")
                       : lang == Lang::hi ? (bold ? "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf"
                                                  : "/usr/share/fonts/truetype/freefont/FreeSans.ttf")
                                          : (bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                                                  : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    juce::MemoryBlock data;
    juce::File (file).loadFileAsData (data);
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

enum Mode
{
    laidOutAndDrawn,
    drawnFromKeptArrangements,
    measuredOnly
};

void textFrame (benchmark::State& state)
{
    const bool layer = state.range (0) != 0;
    const auto lang = languages[(size_t) state.range (1)];
    const auto mode = (Mode) state.range (2);
    i18n::Localization::get().setLanguage (lang);

    // Like with like: the shaped typeface sizes every face by DejaVu Sans's height, the plain
    // one by each face's own, which draws CJK and Devanagari smaller at one font height. The
    // plain font gets the height at which its glyphs are as wide as the shaped ones.
    const auto letter = juce::String::fromUTF8 (lang == Lang::ja ? "\xe8\xaa\x9e" : lang == Lang::hi ? "\xe0\xa4\x95" : "M");
    const auto plainHeight = 13.0f * ShapedTypeface::forStyle (false)->getStringWidth (letter) / plainFace (lang, false)->getStringWidth (letter);
    std::array<juce::Font, 2> fonts;
    for (const bool bold : { false, true })
        fonts[bold ? 1 : 0] = layer ? juce::Font (ShapedTypeface::forStyle (bold)).withHeight (13.0f)
                                    : juce::Font (plainFace (lang, bold)).withHeight (plainHeight);

    struct Cell
    {
        juce::String text;
        juce::Font font;
        float x, y;
        juce::GlyphArrangement kept;
    };
    std::vector<Cell> cells;
    int n = 0;
    for (const auto* german : mainWindowTexts)
    {
        Cell cell { i18n::Localization::get().translate (german), fonts[n % 4 == 0 ? 1 : 0],
                    (float) (n % 8) * 240.0f, 15.0f + (float) (n / 8) * 24.0f, {} };
        cell.kept.addLineOfText (cell.font, cell.text, cell.x, cell.y);
        cells.push_back (std::move (cell));
        ++n;
    }

    juce::Image frame (juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType());
    juce::Graphics g (frame);
    g.setColour (juce::Colours::white);

    float width = 0.0f;
    const auto drawFrame = [&] {
        for (auto& cell : cells)
        {
            if (mode == measuredOnly)
                width += cell.font.getStringWidthFloat (cell.text);
            else if (mode == drawnFromKeptArrangements)
                cell.kept.draw (g);
            else
            {
                juce::GlyphArrangement arrangement;
                arrangement.addLineOfText (cell.font, cell.text, cell.x, cell.y);
                arrangement.draw (g);
            }
        }
    };
    // Shaped lines and the glyphs' coverage are kept from here on, and the renderer's glyph
    // cache has made room for the frame's glyphs.
    for (int warmUp = 0; warmUp < 8; ++warmUp)
        drawFrame();

    std::int64_t allocations = 0;
    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        const AllocationCounter counter;
        drawFrame();
        allocations += counter.allocations();
        state.SetIterationTime (threadCpuSeconds() - start);
    }
    benchmark::DoNotOptimize (width);
    state.counters["allocs"] = benchmark::Counter ((double) allocations / (double) state.iterations());
    state.counters["texts"] = (double) cells.size();
    state.counters["px"] = fonts[0].getHeight();
    i18n::Localization::get().setLanguage (Lang::de);
}
} // namespace

// Arguments: typeface (0 the framework's plain face, 1 the shaped interface typeface),
// language (0 en, 1 ja, 2 hi), what a frame does (0 lays out and draws, 1 draws kept
// arrangements, 2 measures only). Plain and shaped of one case run next to each other, the
// shaped one first: the renderer's glyph cache keeps the room the shaped typeface made in it,
// so the plain drawing after it draws from a cache as large (one too small for a frame's
// glyphs would scan-convert some of them on every frame).
BENCHMARK (textFrame)
    ->ArgsProduct ({ { 1, 0 }, { 0, 1, 2 }, { 0, 1, 2 } })
    ->ArgNames ({ "shaped", "lang", "mode" })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

namespace
{
// The CPU time of laying out one line of n characters: a Hebrew letter carrying n - 1 marks
// (a tag or a file name can hold such a line), or plain words. Every line differs from the one
// before, so none comes back from the shaped lines kept.
void longLine (benchmark::State& state)
{
    const auto length = (int) state.range (0);
    const bool marks = state.range (1) != 0;
    juce::String body;
    if (marks)
    {
        body = juce::String::charToString (0x05d0);
        while (body.length () < length)
            body << juce::String::charToString (0x05b8);
    }
    else
        while (body.length () < length)
            body << "Deep House ";
    auto face = ShapedTypeface::forStyle (false);
    std::int64_t n = 0;
    for (auto _ : state)
    {
        const auto line = body + juce::String (n++);
        const auto start = threadCpuSeconds();
        benchmark::DoNotOptimize (face->getStringWidth (line));
        state.SetIterationTime (threadCpuSeconds() - start);
    }
    state.counters["chars"] = (double) length;
}
} // namespace

// Arguments: characters in the line, and 1 for a letter with marks, 0 for plain words.
BENCHMARK (longLine)
    ->ArgsProduct ({ { 1024, 4096, 16384, 65536 }, { 1, 0 } })
    ->ArgNames ({ "chars", "marks" })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
