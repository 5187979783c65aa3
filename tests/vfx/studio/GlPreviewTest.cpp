/*
 * Compiles small visuals in a live GL preview and reads pixels back, so the expectations rest on
 * the picture as well as on the compile log. Greys of known level serve as a gauge: a level times
 * 255 is the value expected, with a tolerance of 1 or 2. Sources, overrides and mappings go in
 * through the preview's setters, a frame is drawn, then colour, compile count, live values or
 * diagnostics are compared. Order matters: overrides belong to the current source, and a failed
 * compile keeps the earlier program running. Thumbnails arrive through callbacks, so those checks
 * pump messages first.
 */
#include "tests/vfx/engine/RepoRig.h"
#include "tests/vfx/studio/PreviewRig.h"
#include "vfx/studio/VfxGlslTokeniser.h"

using studiotest::PreviewRig;

namespace
{
/** A visual that shows its float input "level" as grey. */
juce::String greyVisual (double level)
{
    // The level becomes the input's DEFAULT in the header, so the picture has this grey before any
    // override is sent: 0.2 gives 0.2 * 255 = 51.
    return "/*{ \"INPUTS\": [ { \"NAME\": \"level\", \"TYPE\": \"float\", \"DEFAULT\": " + juce::String (level) +
           " } ] }*/\nvoid main() { gl_FragColor = vec4(vec3(level), 1.0); }\n";
}

vfx::StaticUniform levelUniform (float value)
{
    // The name must match the input's NAME in greyVisual. A float input takes its value from the
    // first slot, so the others keep their defaults.
    vfx::StaticUniform u;
    u.name = "level";
    u.values[0] = value;
    return u;
}

int grey (const GlPixel& p)
{
    // greyVisual writes the same value to red, green and blue, so one channel is enough.
    return p.r;
}

/** A header of eleven lines whose body starts on line 12 (the line of the closing mark). */
juce::String twelveLineHeader ()
{
    juce::String s = "/*{\n";
    for (int i = 2; i <= 10; ++i)
        s << "  \"DESCRIPTION\": \"line " << i << "\",\n";
    // JSON allows no comma after the last member. Cutting at the last comma also drops the line
    // break behind it, which is put back so that the count of lines holds.
    s = s.upToLastOccurrenceOf (",", false, false) + "\n";
    return s + "  }\n*/";
}

bool noErrorBeforeTheEnd (const juce::String& source)
{
    // The tokeniser returns tokenError both for a bad token and at the end of the text. The
    // position tells the two apart: stopping before the last character means that something in the
    // source was not recognised.
    juce::CodeDocument document;
    document.replaceAllContent (source);
    juce::CodeDocument::Iterator it (document);
    vfx::VfxGlslTokeniser tokeniser;
    while (tokeniser.readNextToken (it) != vfx::VfxGlslTokeniser::tokenError)
        ;
    return it.getPosition () == document.getNumCharacters ();
}

bool waitFor (const bool& flag)
{
    // The flag is taken by reference because a callback sets it while the messages are pumped; a
    // copy would stay false until the wait gives up.
    return pumpMessagesUntil ([&flag] { return flag; }, 30000);
}

juce::Image loadPng (const juce::File& file)
{
    // A file that cannot be opened gives a null image, which the caller notices through isValid or
    // a size of 0.
    juce::FileInputStream in (file);
    return in.openedOk () ? juce::PNGImageFormat ().decodeImage (in) : juce::Image ();
}
} // namespace

// The header's default stays in the source throughout, so a grey of 204 after a 0.2 visual can
// come from the override alone. The compile count shows that it arrived as a uniform value and not
// as a new program.
TEST (GlPreview, OverridesRecolourWithoutRecompilingUntilTheNextSource)
{
    PreviewRig rig;
    rig.compile (greyVisual (0.2));
    EXPECT_NEAR (grey (rig.at (32, 18)), 51, 2);
    EXPECT_TRUE (rig.preview.shaderOk);
    const auto ok = rig.preview.getLastCompileLog ();
    // In the wildcard pattern "?" stands for one character of any kind, so the second check
    // narrows what follows the bracket to digits, point, blank and unit. A log such as "OK (12.3
    // ms)" passes both.
    EXPECT_TRUE (ok.matchesWildcard ("OK (*.? ms)", false) &&
                 ok.fromFirstOccurrenceOf ("(", false, false).containsOnly ("0123456789. ms)"))
        << ok;

    rig.preview.setParameterOverrides ({levelUniform (0.8f)});
    EXPECT_NEAR (grey (rig.at (32, 18)), 204, 2);
    EXPECT_EQ (rig.preview.compiles, 1);

    // A new source drops the overrides until the owner sends them again.
    rig.compile (greyVisual (0.4));
    // 102 is the new default, 0.4 * 255. Had the earlier override of 0.8 survived the change of
    // source, this would read 204 again.
    EXPECT_NEAR (grey (rig.at (32, 18)), 102, 2);
    rig.preview.setParameterOverrides ({levelUniform (0.6f)});
    EXPECT_NEAR (grey (rig.at (32, 18)), 153, 2);
    EXPECT_EQ (rig.preview.compiles, 2);
    rig.screenshot ("studio-preview-grey");
}

TEST (GlPreview, MappingsNeedOverridesAndRestartOnlyWhenTheirNumberChanges)
{
    PreviewRig rig;
    vfx::Mapping slow; // master volume (1 without features) through a slow attack
    slow.source = 20;
    slow.target = "level";
    // The long attack separates the two outcomes below: an envelope left running has passed 0.1,
    // while one that has just started is still under 0.05 after a frame.
    slow.attackMs = 3000.0f;
    rig.compile (greyVisual (0.0));
    rig.preview.setMappings ({slow, slow, slow});
    rig.frame ();
    EXPECT_TRUE (rig.preview.getLiveModValues ().empty ());
    // Without overrides the mappings are not evaluated at all: there are no live values, and the
    // picture stays at the default of 0.
    EXPECT_NEAR (grey (rig.at (32, 18)), 0, 1);

    // The override is 0 as well, so it switches the mappings on without adding any grey of its
    // own.
    rig.preview.setParameterOverrides ({levelUniform (0.0f)});
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            // The size is tested before the first element is read, since the list is empty until a
            // frame has evaluated the mappings.
            const auto v = rig.preview.getLiveModValues ();
            return v.size () == 3 && v[0] > 0.1f;
        },
        30000));
    EXPECT_GT (grey (rig.at (32, 18)), 20); // the mapping drives the grey
    const auto reached = rig.preview.getLiveModValues ()[0];

    rig.preview.setMappings ({slow, slow, slow}); // same number: the envelopes run on
    rig.frame ();
    EXPECT_GE (rig.preview.getLiveModValues ()[0], reached);
    rig.preview.setMappings ({slow, slow}); // fewer: they start from zero
    rig.frame ();
    const auto restarted = rig.preview.getLiveModValues ();
    // An assertion and not an expectation, because the next line reads the first element.
    ASSERT_EQ (restarted.size (), 2u);
    EXPECT_LT (restarted[0], 0.05f);
}

TEST (GlPreview, DiagnosticsPointAtTheUsersLinesAndFailuresKeepThePicture)
{
    PreviewRig rig;
    // This 153 is the picture that must survive every failure below, so each case compares against
    // it again.
    rig.compile (greyVisual (0.6));
    EXPECT_NEAR (grey (rig.at (32, 18)), 153, 2);

    struct Case
    {
        const char* what;
        juce::String source;
        vfx::InsertedLines inserted;
        int line;
    };
    // Body line 3 of a body from line 12 is line 14.
    const auto header = twelveLineHeader ();
    const auto bodyError = header + "\nvoid main()\n{ gl_FragColor = vec4(undeclaredName); }\n";
    // An input named like a host uniform clashes in the generated declarations.
    const juce::String wrapperError =
        "/*{ \"INPUTS\": [ { \"NAME\": \"TIME\", \"TYPE\": \"float\" } ] }*/\n\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    // The same body with two declarations inserted after the header.
    vfx::InsertedLines where;
    const auto withBlock =
        vfx::InsertedLines::insertAfterHeader (bodyError, "\nuniform float _ka1;\nuniform float _ka0;\n", where);
    const Case cases[] = {
        {"body", bodyError, {}, 14},
        {"wrapper", wrapperError, {}, 1},
        {"inserted block", withBlock, where, 14},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rig.compile (c.source, c.inserted);
        const auto found = rig.preview.getDiagnostics ();
        ASSERT_FALSE (found.empty ()) << rig.preview.getLastCompileLog ();
        EXPECT_EQ (found.front ().line, c.line) << found.front ().message;
        EXPECT_TRUE (found.front ().isError);
        EXPECT_FALSE (rig.preview.getLastCompileLog ().startsWith ("OK"));
        EXPECT_TRUE (rig.preview.shaderOk); // the earlier program still runs
        EXPECT_NEAR (grey (rig.at (32, 18)), 153, 2);
    }

    // A header that is not JSON is refused before compiling: the picture and diagnostics stay.
    const int compiles = rig.preview.compiles;
    // The parse error is in the log as soon as the setter returns, so no frame is needed before
    // reading it.
    rig.preview.setShaderSource ("/*{ \"INPUTS\": [ }*/\nvoid main() {}\n");
    EXPECT_TRUE (rig.preview.getLastCompileLog ().startsWith ("ISF-Parse-Fehler: ")) << rig.preview.getLastCompileLog ();
    EXPECT_NEAR (grey (rig.at (32, 18)), 153, 2);
    EXPECT_EQ (rig.preview.compiles, compiles);
    // The diagnostics still there are those of the last failed case, since the refused header
    // neither replaces nor clears them.
    EXPECT_FALSE (rig.preview.getDiagnostics ().empty ());

    // Without any earlier program a failed compile leaves none.
    PreviewRig fresh;
    fresh.compile (bodyError);
    EXPECT_FALSE (fresh.preview.shaderOk);
}

TEST (GlPreview, EveryFactoryVisualCompilesAndTokenisesCleanly)
{
    vfxtest::RepoRig repoRig;
    auto repo = repoRig.open ();
    // With an empty repository the loop would pass without checking anything, so a minimum is
    // asserted first.
    ASSERT_GE (repo->scripts.size (), 7u);
    PreviewRig rig (320, 180);
    for (const auto& script : repo->scripts)
    {
        SCOPED_TRACE (script.name.toStdString ());
        rig.compile (script.source);
        EXPECT_TRUE (rig.preview.getLastCompileLog ().startsWith ("OK (")) << rig.preview.getLastCompileLog ();
        EXPECT_TRUE (rig.preview.getDiagnostics ().empty ());
        EXPECT_TRUE (noErrorBeforeTheEnd (script.source));
        if (script.name.containsIgnoreCase ("plasma"))
            rig.screenshot ("studio-preview-plasma");
    }
}

TEST (GlPreview, ThumbnailsArePngsOfTheLatestProgram)
{
    TempFolder temp;
    // A vertical gradient: red at the top, black at the bottom.
    const juce::String gradient = "void main() { gl_FragColor = vec4(isf_FragNormCoord.y, 0.0, 0.0, 1.0); }";

    // Two requests before the first frame: only the second is served.
    PreviewRig rig (64, 36, false);
    // The rig has not been shown yet, so no frame can serve a request before both have been made.
    rig.preview.setShaderSource (gradient);
    bool firstRan = false, secondDone = false, secondOk = false;
    rig.preview.requestThumbnail (temp.file ("first.png"), 10, [&] (bool) { firstRan = true; });
    // A later request replaces the waiting one. The folder "sub" is not created here, so writing
    // the file has to create it. The size of 10 is raised to 32, the smallest edge.
    rig.preview.requestThumbnail (temp.file ("sub/small.png"), 10,
                                  [&] (bool ok)
                                  {
                                      secondDone = true;
                                      secondOk = ok;
                                  });
    rig.show ();
    ASSERT_TRUE (waitFor (secondDone));
    EXPECT_TRUE (secondOk);
    // One more frame gives a late answer to the first request the chance to show up before its
    // absence is checked.
    rig.frame ();
    EXPECT_FALSE (firstRan);
    EXPECT_FALSE (temp.file ("first.png").exists ());
    const auto small = loadPng (temp.file ("sub/small.png"));
    ASSERT_TRUE (small.isValid ());
    EXPECT_EQ (small.getWidth (), 32);
    EXPECT_EQ (small.getHeight (), 32);
    // Sampled at row centres the gradient gives about 251 in the top row and 4 in the bottom one.
    // An image stored bottom row first would swap them.
    EXPECT_GT (small.getPixelAt (16, 0).getRed (), 240); // the picture's top row comes first
    EXPECT_LT (small.getPixelAt (16, 31).getRed (), 15);

    bool bigDone = false, bigOk = false;
    // The other end of the range: 2000 is cut to 1024.
    rig.preview.requestThumbnail (temp.file ("big.png"), 2000,
                                  [&] (bool ok)
                                  {
                                      bigDone = true;
                                      bigOk = ok;
                                  });
    ASSERT_TRUE (waitFor (bigDone));
    EXPECT_TRUE (bigOk);
    const auto big = loadPng (temp.file ("big.png"));
    EXPECT_EQ (big.getWidth (), 1024);
    EXPECT_EQ (big.getHeight (), 1024);
    writeScreenshot (big.rescaled (128, 128), "studio-thumbnail-gradient");

    // After switching to a visual that fails, the old program must not become its picture.
    const auto keep = temp.file ("keep.png");
    // Known text in the target file shows whether a refused request wrote to it.
    keep.replaceWithText ("unchanged");
    rig.compile ("void main() { gl_FragColor = vec4(undeclaredName); }");
    ASSERT_TRUE (rig.preview.shaderOk);
    // The result starts as true, so the later check passes only if the callback really reported
    // false. The callbacks capture these locals by reference, so the test must wait for them
    // before it returns.
    bool staleDone = false, staleOk = true;
    rig.preview.requestThumbnail (keep, 64,
                                  [&] (bool ok)
                                  {
                                      staleDone = true;
                                      staleOk = ok;
                                  });
    ASSERT_TRUE (waitFor (staleDone));
    EXPECT_FALSE (staleOk);
    EXPECT_EQ (keep.loadFileAsString (), "unchanged");

    // Never a program at all.
    PreviewRig none;
    none.compile ("void main() { broken }");
    bool noneDone = false, noneOk = true;
    none.preview.requestThumbnail (keep, 64,
                                   [&] (bool ok)
                                   {
                                       noneDone = true;
                                       noneOk = ok;
                                   });
    ASSERT_TRUE (waitFor (noneDone));
    EXPECT_FALSE (noneOk);
    EXPECT_EQ (keep.loadFileAsString (), "unchanged");
}
