#include "tests/support/TempFolder.h"
#include "vfx/engine/ScriptRepository.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/live/CardThumbnails.h"

#include <gtest/gtest.h>

namespace
{
using Program = vfx::CardThumbnails::Renderer::Program;

/** A repository of user scripts, an output manager without windows and the pipeline, whose
    renderer is a stand-in the test answers by hand, one tick at a time. */
struct Pipeline
{
    explicit Pipeline (const juce::StringArray& ids)
    {
        for (const auto& id : ids)
            writeScript (id, "void main() { gl_FragColor = vec4(1.0); }");
        repository = std::make_unique<vfx::ScriptRepository> (root);
        thumbnails = std::make_unique<vfx::CardThumbnails> (
            *repository, outputs,
            vfx::CardThumbnails::Renderer{[this] (const juce::String& source) { sources.add (source); },
                                          [this] { return program; },
                                          [this] (const juce::File& file, int size, std::function<void (bool)> done) {
                                              requests.push_back ({file, size, std::move (done)});
                                          }});
        thumbnails->onPictureChanged = [this] (const juce::String& id) { changed.add (id); };
    }

    void writeScript (const juce::String& id, const juce::String& source) const
    {
        const auto dir = root.getChildFile ("UserScripts").getChildFile (id);
        dir.createDirectory ();
        dir.getChildFile ("studio.json").replaceWithText ("{\"id\": \"" + id + "\", \"name\": \"" + id + "\"}");
        dir.getChildFile ("visual.fs").replaceWithText (source);
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            thumbnails->driveThumbnails (nowMs += 125.0);
    }

    /** Ticks until the pipeline takes a script (at most 10 ticks); the script. */
    juce::String takeNext ()
    {
        for (int i = 0; i < 10 && thumbnails->thumbnailCurrentId.isEmpty (); ++i)
            tick ();
        return thumbnails->thumbnailCurrentId;
    }

    /** Ticks until a request goes out; the number of ticks, or -1 after 100. */
    int ticksUntilRequest ()
    {
        const auto before = requests.size ();
        for (int i = 1; i <= 100; ++i)
        {
            tick ();
            if (requests.size () > before)
                return i;
        }
        return -1;
    }

    /** Answers the last request as the renderer would: a picture file, then done(true). */
    void answer (juce::Colour colour)
    {
        auto& request = requests.back ();
        juce::Image image (juce::Image::RGB, request.size, request.size, true);
        image.clear (image.getBounds (), colour);
        request.file.deleteFile ();
        juce::FileOutputStream out (request.file);
        juce::PNGImageFormat ().writeImageToStream (image, out);
        out.flush ();
        request.done (true);
    }

    void putOnOutput (const juce::String& outputId, bool enabled, bool blackout, const juce::String& scriptId)
    {
        vfx::OutputConfig config;
        config.id = outputId;
        config.enabled = enabled;
        config.blackout = blackout;
        outputs.outputs.push_back (config);
        vfx::VisualLayer layer;
        layer.instance.scriptId = scriptId;
        outputs.sceneOverrides[outputId].layers.push_back (layer);
    }

    struct Request
    {
        juce::File file;
        int size;
        std::function<void (bool)> done;
    };

    TempFolder temp;
    juce::File root = temp.file ("VFX");
    std::unique_ptr<vfx::ScriptRepository> repository;
    vfx::VfxOutputManager outputs{root.getChildFile ("outputs.json")};
    std::unique_ptr<vfx::CardThumbnails> thumbnails;
    Program program = Program::running;
    juce::StringArray sources, changed;
    std::vector<Request> requests;
    double nowMs = 1000.0;
};
} // namespace

TEST (CardThumbnails, PaintsQueueAMissingPictureOnceAndReadFilesUntilCached)
{
    Pipeline p ({"a", "b", "c"});
    auto& t = *p.thumbnails;
    const auto folder = p.root.getChildFile ("Thumbnails");
    folder.createDirectory ();

    // A missing picture: every paint asks, the queue holds it once.
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE (t.thumbFor ("a").isValid ());
    EXPECT_EQ (t.thumbnailQueue.size (), 1u);
    EXPECT_FALSE (t.thumbFor ({}).isValid ());
    EXPECT_EQ (t.thumbnailQueue.size (), 1u);

    // A picture file is read once; later paints touch no file.
    juce::Image picture (juce::Image::RGB, 8, 8, true);
    picture.clear (picture.getBounds (), juce::Colours::red);
    {
        juce::FileOutputStream out (folder.getChildFile ("b.png"));
        juce::PNGImageFormat ().writeImageToStream (picture, out);
    }
    EXPECT_EQ (t.thumbFor ("b").getPixelAt (4, 4), juce::Colours::red);
    folder.getChildFile ("b.png").deleteFile ();
    EXPECT_TRUE (t.thumbFor ("b").isValid ());

    // A file that does not load is never queued from a paint.
    folder.getChildFile ("c.png").replaceWithText ("not a picture");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (t.thumbFor ("c").isValid ());
    EXPECT_EQ (t.thumbnailQueue.size (), 1u);

    // Ids that cannot name a file stay inside the folder under a fixed name.
    const auto outside = t.fileFor ("../x");
    EXPECT_EQ (outside.getParentDirectory (), folder);
    EXPECT_EQ (outside.getFileNameWithoutExtension ().length (), 32);
    EXPECT_EQ (outside, t.fileFor ("../x"));
    EXPECT_NE (outside, t.fileFor ("../y"));
    EXPECT_EQ (t.fileFor ("a"), folder.getChildFile ("a.png"));
}

TEST (CardThumbnails, OneRenderAtATimeAndSettleTicksOnlyForANewShader)
{
    Pipeline p ({"a", "b", "off"});
    auto& t = *p.thumbnails;
    t.thumbFor ("a");
    t.thumbFor ("b");

    // A new shader: taken, four ticks to settle, captured in the sixth tick.
    EXPECT_EQ (p.ticksUntilRequest (), 6);
    EXPECT_EQ (p.sources.size (), 1);
    EXPECT_EQ (p.requests.back ().size, 384);
    EXPECT_EQ (p.requests.back ().file, t.fileFor ("a"));
    EXPECT_TRUE (p.requests.back ().file.getParentDirectory ().isDirectory ());

    // One request at a time: b waits for a's answer.
    p.tick (20);
    EXPECT_EQ (p.requests.size (), 1u);
    p.answer (juce::Colours::blue);
    EXPECT_EQ (t.thumbFor ("a").getPixelAt (10, 10), juce::Colours::blue);
    EXPECT_EQ (p.changed, juce::StringArray ("a"));
    EXPECT_EQ (p.ticksUntilRequest (), 6);
    p.requests.back ().done (false); // a failed render caches nothing
    EXPECT_FALSE (t.thumbnailBusy);
    EXPECT_EQ (p.changed.size (), 1);

    // Scripts on enabled outputs (blacked out or not) are rendered again and again; the
    // shader the renderer holds needs no settling.
    p.putOnOutput ("o", true, true, "b");
    p.putOnOutput ("x", false, false, "off");
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_EQ (p.takeNext (), "b");
        EXPECT_EQ (p.ticksUntilRequest (), 1);
        p.answer (juce::Colours::green);
    }
    EXPECT_EQ (p.sources.size (), 2);
    EXPECT_EQ (p.changed, juce::StringArray ({"a", "b", "b", "b"}));

    // An edited shader is loaded again and settles again.
    p.writeScript ("b", "void main() { gl_FragColor = vec4(0.5); }");
    p.repository->refresh ();
    EXPECT_EQ (p.takeNext (), "b");
    EXPECT_EQ (p.ticksUntilRequest (), 5);
    EXPECT_EQ (p.sources.size (), 3);

    // An answer that comes after the pipeline is gone does nothing.
    auto late = std::move (p.requests.back ().done);
    p.thumbnails.reset ();
    late (true);
}

TEST (CardThumbnails, AShaderThatNeverCompilesIsGivenUpUntilItsSourceChanges)
{
    Pipeline p ({"bad", "good"});
    auto& t = *p.thumbnails;
    p.putOnOutput ("o", true, false, "bad");
    t.thumbFor ("good");

    // Without frames the renderer only delays the picture.
    p.program = Program::waiting;
    p.tick (100);
    EXPECT_EQ (t.thumbnailCurrentId, "good");
    EXPECT_TRUE (p.requests.empty ());
    p.program = Program::running;
    p.tick ();
    ASSERT_EQ (p.requests.size (), 1u);
    p.answer (juce::Colours::white);

    // The failing shader: four ticks to settle, sixteen failed ticks, then the next one.
    p.program = Program::failed;
    ASSERT_EQ (p.takeNext (), "bad");
    p.tick (4 + 15);
    EXPECT_EQ (t.thumbnailCurrentId, "bad");
    p.tick ();
    EXPECT_TRUE (t.thumbnailCurrentId.isEmpty ());
    EXPECT_EQ (t.givenUp.count ("bad"), 1u);

    // Neither the scan nor a paint brings it back ...
    t.thumbFor ("bad");
    p.tick (20);
    EXPECT_TRUE (t.thumbnailCurrentId.isEmpty ());
    EXPECT_TRUE (t.thumbnailQueue.empty ());

    // ... until its source changes.
    t.sourcesChanged ();
    EXPECT_EQ (t.givenUp.count ("bad"), 1u);
    p.writeScript ("bad", "void main() { gl_FragColor = vec4(0.25); }");
    p.repository->refresh ();
    t.sourcesChanged ();
    EXPECT_TRUE (t.givenUp.empty ());
    p.program = Program::running;
    EXPECT_GT (p.ticksUntilRequest (), 0);
    EXPECT_EQ (p.requests.back ().file, t.fileFor ("bad"));
}
