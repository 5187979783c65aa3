/*
 * Pins the stored form of outputs and scenes, and which cube LUT files are read or refused. The
 * record tests feed JSON text through fromVar, or through a manager that loads its file on
 * construction, then compare fields, key order and raw file text. Tests that build a manager first
 * replace the shared display provider, so that no window opens while records are loaded and saved.
 * The scene tests go through writeToFile, a parse and fromVar, and the LUT tests write small
 * tables or odd files to a temporary folder before reading them. Key lists are compared in written
 * order, so reordering the writers fails here too.
 */
#include "core/SafeText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "vfx/engine/CubeLut.h"
#include "vfx/engine/JsonFields.h"
#include "vfx/engine/OutputConfig.h"
#include "vfx/engine/OutputDisplays.h"
#include "vfx/engine/VfxOutputManager.h"
#include "vfx/engine/VisualScene.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// JSON::parse gives a void var for text it cannot parse, so a typo in a literal shows up as
// default values, not as an error. Keep the literals ASCII, since juce::String expects that of a
// plain char pointer.
juce::var json (const char* text) { return juce::JSON::parse (juce::String (text)); }

// Gives the keys in the order they were added, which is also the order JUCE writes them. The
// argument must be an object: for an array or a void var getDynamicObject() returns null.
juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    for (const auto& p : v.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    return keys;
}

/** Outputs in a manager with no display at all, so nothing opens a window. */
struct NoDisplays
{
    // The provider is static and shared by the whole test program. Declare this object before the
    // manager, so the empty display list is there when the manager is built and is still there
    // when it is destroyed.
    NoDisplays() { vfx::OutputDisplays::provider = [] { return std::vector<vfx::OutputDisplays::Display>(); }; }
    ~NoDisplays() { vfx::OutputDisplays::provider = nullptr; }
};
} // namespace

// Each row parses one text and checks a few fields. Missing keys, short or long arrays and
// out-of-range numbers must all give a usable record instead of an error.
TEST (OutputRecords, ReadingKeepsDefaultsClampsAndPartialArrays)
{
    struct Case
    {
        const char* text;
        std::function<void (const vfx::OutputConfig&)> check;
    };
    const Case cases[] = {
        { "{}", [] (const vfx::OutputConfig& o) {
             EXPECT_EQ (o.name, ""); // an entry without "name" has an empty name
             EXPECT_TRUE (o.borderless);
             EXPECT_EQ (o.fit, 0); // the default record has 1, a missing key reads 0
             EXPECT_TRUE (o.calib.isIdentity());
             EXPECT_EQ (o.sliceW, 1.0f);
         } },
        { "[1]", [] (const vfx::OutputConfig& o) {
             // The value read here is the number 1, not an object, so the whole default record
             // comes back. That is why fit is 1 here, while the empty object above gives 0.
             EXPECT_EQ (o.name, "Ausgang");
             EXPECT_EQ (o.fit, 1);
             EXPECT_FALSE (o.enabled);
         } },
        { R"({"calib":{"meshCols":0,"meshRows":40}})", [] (const vfx::OutputConfig& o) {
             // Mesh sizes are clamped to 1 to 16: 0 columns become 1 and 40 rows become 16.
             EXPECT_EQ (o.calib.meshCols, 1);
             EXPECT_EQ (o.calib.meshRows, 16);
         } },
        { R"({"calib":{"corners":[0.5,0.5,0.5]}})", [] (const vfx::OutputConfig& o) {
             // Only the three given numbers are replaced. The other five keep the defaults of the
             // full corner list 0,0, 1,0, 1,1, 0,1.
             const std::array<float, 8> expected { 0.5f, 0.5f, 0.5f, 0, 1, 1, 0, 1 };
             EXPECT_EQ (o.calib.corners, expected);
             // A calib object that lacks a key keeps the default for it, here 4 columns.
             EXPECT_EQ (o.calib.meshCols, 4);
         } },
        { R"({"calib":{"corners":[1,2,3,4,5,6,7,8,9,10],"rgbGain":[2]}})", [] (const vfx::OutputConfig& o) {
             // Ten numbers for eight places: the first eight are taken and 9 and 10 are dropped.
             EXPECT_EQ (o.calib.corners[7], 8.0f);
             const std::array<float, 3> gain { 2, 1, 1 };
             EXPECT_EQ (o.calib.rgbGain, gain);
         } },
        { R"({"calib":{"masks":{"kind":["a",1]},"blendGamma":1.5}})", [] (const vfx::OutputConfig& o) {
             // The masks are carried as plain JSON without being interpreted, so even a list
             // mixing text and numbers comes back unchanged.
             EXPECT_EQ (juce::JSON::toString (o.calib.masks, true), R"({"kind": ["a", 1]})");
             EXPECT_EQ (o.calib.blendGamma, 1.5f);
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto v = json (c.text);
        // A row written as an array passes its first element, which is how a value that is no
        // object gets into fromVar.
        c.check (vfx::OutputConfig::fromVar (v.isArray() ? v[0] : v));
    }
}

TEST (OutputRecords, IdentityTest)
{
    struct Case
    {
        const char* what;
        std::function<void (vfx::Calibration&)> change;
        bool identity;
    };
    // Settings without effect on their own leave the calibration an identity: a blend gamma
    // without blend widths, moved corners without the corner pin, a LUT without a path. The test
    // looks at values, not at the resulting picture, so a rotation of 360 counts as a change. A
    // brightness of 1e-39, below the smallest normal float, still passes as zero, while 1e-6 does
    // not. NaN must count as a change.
    const Case cases[] = {
        { "default", [] (vfx::Calibration&) {}, true },
        { "blend gamma, lock, corners", [] (vfx::Calibration& c) { c.blendGamma = 1; c.cornerLock = true; c.corners[0] = 0.3f; }, true },
        { "LUT on without a path", [] (vfx::Calibration& c) { c.lutEnabled = true; }, true },
        { "tiny brightness", [] (vfx::Calibration& c) { c.brightness = 1e-39f; }, true },
        { "corner pin", [] (vfx::Calibration& c) { c.cornerPin = true; }, false },
        { "flip", [] (vfx::Calibration& c) { c.flipV = true; }, false },
        { "rotation 360", [] (vfx::Calibration& c) { c.rotation = 360; }, false },
        { "fit", [] (vfx::Calibration& c) { c.fit = 1; }, false },
        { "mask", [] (vfx::Calibration& c) { c.maskEnabled = true; }, false },
        { "mesh", [] (vfx::Calibration& c) { c.meshEnabled = true; }, false },
        { "polygon", [] (vfx::Calibration& c) { c.polyEnabled = true; }, false },
        { "LUT with a path", [] (vfx::Calibration& c) { c.lutEnabled = true; c.lutPath = "/x.cube"; }, false },
        { "green gain", [] (vfx::Calibration& c) { c.rgbGain[1] = 1.001f; }, false },
        { "brightness", [] (vfx::Calibration& c) { c.brightness = 1e-6f; }, false },
        { "contrast NaN", [] (vfx::Calibration& c) { c.contrast = std::nanf (""); }, false },
    };
    for (const auto& c : cases)
    {
        vfx::Calibration calibration;
        c.change (calibration);
        EXPECT_EQ (calibration.isIdentity(), c.identity) << c.what;
    }
}

TEST (OutputRecords, SaveThenLoadKeepsEveryFieldAndWritesTheFileForm)
{
    NoDisplays none;
    TempFolder folder;
    const auto file = folder.file ("outputs.json");
    {
        // This manager lives in its own block, so the one built later can know the values only
        // from the file.
        vfx::VfxOutputManager manager (file);
        manager.canvasEnabled = true;
        manager.canvasWidth = 5760;
        vfx::OutputConfig a;
        a.id = "a";
        a.name = juce::String::fromUTF8 ("Bühne links");
        // There is no display at all in this test, yet the index must be stored and loaded as it
        // is.
        a.displayIndex = 2;
        a.source = 1;
        a.sceneId = "s";
        a.enabled = a.blackout = a.testPattern = a.useSlice = true;
        a.testPatternKind = 5;
        a.borderless = false;
        a.fit = 3;
        a.sliceX = 0.1f;
        a.sliceH = 0.3f;
        a.renderScalePct = 75;
        auto& c = a.calib;
        c.fit = 2;
        c.overscan = 0.1f;
        c.rotation = 270;
        c.flipH = c.cornerPin = c.cornerLock = c.maskEnabled = c.maskInvert = c.meshEnabled = c.lutEnabled = true;
        c.polyEnabled = c.polyInvert = true;
        c.corners = { 0.1f, 0.2f, 0.9f, 0.1f, 1, 1, 0, 0.7f };
        c.blendLeft = 0.2f;
        c.blendGamma = 1.8f;
        c.brightness = -0.1f;
        c.temperature = 0.3f;
        c.rgbOffset = { 0.01f, 0.02f, 0.03f };
        c.maskW = 0.5f;
        c.maskFeather = 0.05f;
        c.meshCols = 2;
        c.meshRows = 1;
        c.meshPoints = vfx::Calibration::regularGrid (2, 1);
        c.lutPath = "/luts/warm.cube";
        c.polyFeather = 0.01f;
        c.polyPoints = { 0.1f, 0.1f, 0.9f, 0.1f, 0.5f, 0.9f };
        c.masks = json (R"([{"x":1}])");
        // The second output sets nothing but its id, to show which keys are left out of a default
        // record.
        vfx::OutputConfig b;
        b.id = "b";
        manager.outputs = { a, b };
        manager.save();
    }

    const auto text = file.loadFileAsString();
    juce::MemoryBlock raw;
    // The raw bytes are needed because loadFileAsString drops a byte-order mark, so the text alone
    // could not show one.
    ASSERT_TRUE (file.loadFileAsData (raw));
    EXPECT_EQ (raw[0], '{'); // no byte-order mark
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CR LF pair removed, a newline still left would be one written without its CR.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto root = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (root).joinIntoString (","), "canvas,outputs");
    EXPECT_EQ (keysOf (root["canvas"]).joinIntoString (","), "enabled,width,height");
    EXPECT_EQ (keysOf (root["outputs"][0]).joinIntoString (","),
               "id,name,displayIndex,source,sceneId,enabled,blackout,testPattern,fit,testPatternKind,borderless,calib,"
               "useSlice,sliceX,sliceY,sliceW,sliceH,renderScalePct");
    EXPECT_EQ (keysOf (root["outputs"][0]["calib"]).joinIntoString (","),
               "fit,overscan,rotation,flipH,flipV,cornerPin,cornerLock,corners,blendLeft,blendRight,blendTop,blendBottom,"
               "blendGamma,brightness,contrast,gamma,saturation,blackLevel,temperature,rgbGain,rgbOffset,maskEnabled,"
               "maskInvert,maskX,maskY,maskW,maskH,maskFeather,meshEnabled,meshCols,meshRows,meshPoints,lutEnabled,"
               "lutPath,polyEnabled,polyInvert,polyFeather,polyPoints,masks");
    // Both keys are written only when there is something to store. The first output sets them, so
    // they appear in its key list above; the second does not.
    EXPECT_FALSE (root["outputs"][1]["calib"].hasProperty ("lutPath"));
    EXPECT_FALSE (root["outputs"][1]["calib"].hasProperty ("masks"));

    vfx::VfxOutputManager loaded (file);
    EXPECT_TRUE (loaded.canvasEnabled);
    EXPECT_EQ (loaded.canvasWidth, 5760);
    ASSERT_EQ (loaded.outputs.size(), 2u);
    // Comparing the whole record as text also covers the fields that have no check of their own
    // below.
    EXPECT_EQ (juce::JSON::toString (loaded.outputs[0].toVar()), juce::JSON::toString (root["outputs"][0]));
    EXPECT_EQ (loaded.outputs[0].name, juce::String::fromUTF8 ("Bühne links"));
    // Exact equality is meant: a float must come back from its decimal text as the same float.
    EXPECT_EQ (loaded.outputs[0].calib.corners[1], 0.2f);
    EXPECT_EQ (loaded.outputs[1].id, "b");
    EXPECT_TRUE (loaded.windows.empty()); // construction opens no window
}

TEST (OutputRecords, LoadingBadFilesCanvasDefaultsAndRepairedIds)
{
    NoDisplays none;
    TempFolder folder;
    const auto file = folder.file ("outputs.json");
    struct Case
    {
        const char* text;
        bool enabled;
        int width;
        size_t outputs;
    };
    // In order: text that does not parse, a root that is no object, a file without a canvas,
    // outputs that are no array, and a canvas without "enabled". What can be read is kept and the
    // rest falls back to a disabled 3840 by 1080 canvas, so a bad outputs value does not lose the
    // canvas settings.
    const Case cases[] = {
        { "{ not json", false, 3840, 0 },
        { "[1, 2]", false, 3840, 0 },
        { R"({"outputs":[{"id":"x"}]})", false, 3840, 1 },
        { R"({"canvas":{"enabled":true},"outputs":{}})", true, 3840, 0 },
        { R"({"canvas":{"width":1920,"height":1080}})", false, 1920, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        file.replaceWithText (c.text);
        vfx::VfxOutputManager manager (file);
        EXPECT_EQ (manager.canvasEnabled, c.enabled);
        EXPECT_EQ (manager.canvasWidth, c.width);
        EXPECT_EQ (manager.canvasHeight, 1080);
        EXPECT_EQ (manager.outputs.size(), c.outputs);
    }

    // Empty and repeated ids get fresh ones, so no two outputs share a window.
    file.replaceWithText (R"({"outputs":[{"id":"a"},{"id":""},{"id":"a"},{"id":"b"}]})");
    vfx::VfxOutputManager manager (file);
    ASSERT_EQ (manager.outputs.size(), 4u);
    // The first holder of a repeated id keeps it; the later one is given a new id.
    EXPECT_EQ (manager.outputs[0].id, "a");
    EXPECT_EQ (manager.outputs[1].id.length(), 32);
    EXPECT_NE (manager.outputs[2].id, "a");
    EXPECT_NE (manager.outputs[1].id, manager.outputs[2].id);
    EXPECT_EQ (manager.outputs[3].id, "b");
}

TEST (OutputRecords, AFailedWriteLeavesOneLogLine)
{
    NoDisplays none;
    TempFolder folder;
    vfx::VfxOutputManager manager (folder.file ("missing/dir/outputs.json").getChildFile ("x"));
    // A plain file now stands where the path needs a folder, so the write fails for any user,
    // which missing permissions would not ensure.
    folder.file ("missing").replaceWithText ("a file where a folder should be");
    // Capturing starts after the manager is built, so only lines logged from save() onwards are
    // counted.
    LogCapture log;
    manager.save();
    EXPECT_EQ (log.lines().size(), 1);
    EXPECT_TRUE (log.contains ("nicht gespeichert"));
}

TEST (SceneWriters, KeysInOrderAndRoundTrip)
{
    vfx::VisualScene scene;
    scene.id = "scene-1";
    scene.name = "Abend";
    vfx::VisualLayer a;
    a.id = "L1";
    a.name = "Grund";
    a.instance.id = "I9"; // layer and instance ids are independent
    a.instance.scriptId = "plasma";
    a.instance.isfSource = "void main() {}";
    a.instance.params = json (R"({"speed":0.5,"color":[1,0,0,1]})");
    vfx::Mapping m;
    m.target = "speed";
    a.instance.mappings = { m };
    a.instance.seed = 42;
    a.instance.pinnedSource = true;
    a.blend = 3;
    a.opacity = 0.3f;
    a.solo = true;
    vfx::VisualLayer b;
    b.id = "L2";
    b.visible = false;
    b.mute = true;
    scene.layers = { a, b };

    TempFolder folder;
    const auto file = folder.file ("scene-1.json");
    ASSERT_TRUE (scene.writeToFile (file));
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    const auto v = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ (keysOf (v).joinIntoString (","), "id,name,layers");
    EXPECT_EQ (keysOf (v["layers"][0]).joinIntoString (","), "id,name,instance,blend,opacity,visible,solo,mute");
    EXPECT_EQ (keysOf (v["layers"][0]["instance"]).joinIntoString (","), "id,scriptId,isfSource,params,mappings,seed,pinnedSource");
    EXPECT_TRUE (v["layers"][1]["instance"]["mappings"].isArray());
    // The second layer has no mappings. They must still be written as an empty array, not left out
    // or written as null.
    EXPECT_EQ (v["layers"][1]["instance"]["mappings"].size(), 0);

    const auto back = vfx::VisualScene::fromVar (v);
    // Compares with the scene built above, not with the parsed text, so a field lost in writing
    // shows as well as one lost in reading.
    EXPECT_EQ (juce::JSON::toString (back.toVar()), juce::JSON::toString (scene.toVar()));
    EXPECT_EQ (back.layers[0].opacity, 0.3f);
    EXPECT_EQ (back.layers[0].instance.id, "I9");
    EXPECT_EQ (back.layers[1].visible, false);

    vfx::VisualScene empty;
    EXPECT_EQ (juce::JSON::toString (empty.toVar(), true), R"({"id": "", "name": "Szene", "layers": []})");
}

TEST (SceneWriters, FileStems)
{
    // Letters, digits, hyphen and underscore are allowed, up to 64 characters. The last name here
    // has exactly 64, and the last one refused below has 65.
    for (const auto* ok : { "a", "scene-1", "A_b-9", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef" })
        EXPECT_TRUE (vfx::VisualScene::isFileStem (ok)) << ok;
    for (const auto* bad : { "", "../x", "a/b", "a b", ".", "a.json", "\xc3\xbc",
                             "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0" })
        EXPECT_FALSE (vfx::VisualScene::isFileStem (bad)) << bad;
}

TEST (CubeLutReader, AcceptsAndRefuses)
{
    TempFolder folder;
    // A table of size 2 needs 2 * 2 * 2 = 8 lines of three values.
    const juce::String eight = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    struct Case
    {
        const char* what;
        juce::String text;
        int size; // 0: refused
    };
    // The number of lines must match the size exactly: seven or nine lines for size 2 are refused.
    // Size 1 comes with its one matching line, so there it is the size itself that is refused. A
    // space must follow the size keyword, though a tab may come after it, and text after the third
    // value of a line is ignored.
    const Case cases[] = {
        { "size 2, eight lines", "LUT_3D_SIZE 2\n" + eight, 2 },
        { "keywords and comments skipped", "# c\nTITLE \"x\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_INPUT_RANGE 0 1\n\n"
                                           "LUT_3D_SIZE \t2\n" + eight.replace ("1 1 1\n", "1\t1 1 # white and more\n"), 2 },
        { "tab instead of the space: no size", "LUT_3D_SIZE\t2\n" + eight, 0 },
        { "CR LF lines, lower-case keyword", "lut_3d_size 2\r\n" + eight.replace ("\n", "\r\n"), 2 },
        { "seven lines", "LUT_3D_SIZE 2\n" + eight.upToLastOccurrenceOf ("1 1 1", false, false), 0 },
        { "surplus values", "LUT_3D_SIZE 2\n" + eight + "0 0 0\n", 0 },
        { "1D table", "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + eight, 0 },
        { "size 1", "LUT_3D_SIZE 1\n0 0 0\n", 0 },
        { "size 257", "LUT_3D_SIZE 257\n" + eight, 0 },
        { "no size", eight, 0 },
        { "empty", "", 0 },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.file ("t.cube");
        file.replaceWithText (c.text);
        const auto lut = vfx::CubeLut::read (file);
        EXPECT_EQ (lut.isValid() ? lut.size : 0, c.size) << c.what << ": " << lut.error;
        if (c.size == 2)
        {
            // Eight entries of three values make 24. Index 3 is the red of the second line, "1 0
            // 0", and index 23 the blue of the last.
            ASSERT_EQ (lut.values.size(), 24u);
            EXPECT_EQ (lut.values[3], 1.0f); // second entry: red, varying fastest
            EXPECT_EQ (lut.values[23], 1.0f);
        }
        else
            EXPECT_TRUE (lut.values.empty());
    }

    // Size lines of bytes that are no text, or that end the file, are read through the text gate.
    for (const std::string& raw : { std::string ("LUT_3D_SIZE 2\xcc\n"), std::string ("LUT_3D_SIZE \xe0\x9a\x9b"),
                                   std::string ("LUT_3D_SIZE 2"), std::string ("LUT_3D_SIZE \xf0\x9f") })
    {
        const auto file = folder.file ("raw.cube");
        // Written as raw data because replaceWithText would encode the text and change its line
        // ends.
        ASSERT_TRUE (file.replaceWithData (raw.data(), raw.size()));
        const auto lut = vfx::CubeLut::read (file);
        EXPECT_FALSE (lut.isValid()) << raw;
        // None of these files has table lines, so all are refused. What matters is that the error
        // is valid UTF-8 even when the size line is not.
        EXPECT_TRUE (safetext::isValidUtf8 (lut.error.toRawUTF8(), lut.error.getNumBytesAsUTF8())) << raw;
    }

    // Files that are no regular files or too large are refused before reading.
    const auto fifo = folder.file ("fifo.cube");
    // Opening a FIFO that has no writer blocks, so a reader that opened it before checking the
    // file type would hang here.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (vfx::CubeLut::read (fifo).isValid());
    EXPECT_FALSE (vfx::CubeLut::read (folder.get()).isValid());
    EXPECT_FALSE (vfx::CubeLut::read (folder.file ("none.cube")).isValid());
    const auto huge = folder.file ("huge.cube");
    {
        juce::FileOutputStream out (huge);
        // Moving to the limit and writing one byte gives a file of maxFileBytes + 1 without
        // writing all the bytes before it. The block closes the stream, and so flushes it, before
        // the file is read.
        out.setPosition (vfx::CubeLut::maxFileBytes);
        out.writeByte ('\n');
    }
    EXPECT_FALSE (vfx::CubeLut::read (huge).isValid());
    folder.file ("t.cube").replaceWithText ("LUT_3D_SIZE 2\n" + eight);
    // The limit is inclusive: a table of size 2 passes with a limit of 2 and is refused with 1.
    EXPECT_TRUE (vfx::CubeLut::read (folder.file ("t.cube"), 2).isValid());
    EXPECT_FALSE (vfx::CubeLut::read (folder.file ("t.cube"), 1).isValid()); // above the driver's limit
}
