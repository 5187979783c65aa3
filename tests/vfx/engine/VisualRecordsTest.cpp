/*
 * Sends the scene and playlist records through JSON in both directions and checks what a folder of
 * scene files turns into. A record comparison parses text to a juce::var, lets readAndWrite pick
 * the class by Kind and run fromVar and then toVar, and prints both sides with oneLine, so key
 * order and number form count while the spacing of the expected text does not. The library test
 * fills a temporary folder with good and bad files, loads it and compares the result with the
 * directory's own listing.
 */
#include "tests/support/TempFolder.h"
#include "vfx/engine/VfxPlaylist.h"
#include "vfx/engine/VfxSceneLibrary.h"
#include "vfx/engine/VisualScene.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vfx;

namespace
{
// Lets one table hold cases for unrelated record classes. A new enumerator also needs its branch
// in readAndWrite, otherwise the result is a void var, which prints as null and fails the
// comparison.
enum class Kind
{
    mapping,
    instance,
    layer,
    scene,
    item,
    playlist
};

/** Reads a record of the kind and writes it again. */
juce::var readAndWrite (Kind kind, const juce::var& v)
{
    switch (kind)
    {
        case Kind::mapping: return Mapping::fromVar (v).toVar();
        case Kind::instance: return VisualInstance::fromVar (v).toVar();
        case Kind::layer: return VisualLayer::fromVar (v).toVar();
        case Kind::scene: return VisualScene::fromVar (v).toVar();
        case Kind::item: return PlaylistItem::fromVar (v).toVar();
        case Kind::playlist: return VfxPlaylist::fromVar (v).toVar();
    }
    return {};
}

// Text that does not parse gives a void var, so a typo in an expected text shows up as null in the
// failure message.
juce::var json (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

/** One line of JSON: keys in the order they were set, numbers in the writer's form. */
juce::String oneLine (const juce::var& v) { return juce::JSON::toString (v, true); }

// What comes out when the input is no object at all, be it void or the number 5. Whole numbers and
// decimals are written differently (4 against 1.0), so these texts also fix which fields are
// integers.
const char* const freshMapping = R"({"source": 4, "target": "", "inMin": 0.0, "inMax": 1.0, "outMin": 0.0, "outMax": 1.0, "curve": 0,
    "invert": false, "attackMs": 5.0, "releaseMs": 120.0, "threshold": 0.0, "gate": false, "quantizeSteps": 0.0, "mode": 0,
    "active": true, "lfoRateHz": 1.0, "lfoSync": 0})";
// What comes out of an object without keys. It differs from freshMapping in one place: an absent
// source reads as 0, not as the default 4, while the other fields keep their defaults.
const char* const readMapping = R"({"source": 0, "target": "", "inMin": 0.0, "inMax": 1.0, "outMin": 0.0, "outMax": 1.0, "curve": 0,
    "invert": false, "attackMs": 5.0, "releaseMs": 120.0, "threshold": 0.0, "gate": false, "quantizeSteps": 0.0, "mode": 0,
    "active": true, "lfoRateHz": 1.0, "lfoSync": 0})";
// Serves for void input and for an empty object alike, as an instance has no field where the two
// differ. The void params are written as null.
const char* const freshInstance = R"({"id": "", "scriptId": "", "isfSource": "", "params": null, "mappings": [], "seed": 0, "pinnedSource": false})";
const char* const freshLayer = R"({"id": "", "name": "", "instance": {"id": "", "scriptId": "", "isfSource": "", "params": null, "mappings": [],
    "seed": 0, "pinnedSource": false}, "blend": 0, "opacity": 1.0, "visible": true, "solo": false, "mute": false})";
// Differs from readItem in two fields: a fresh item has unit 2 and transition 1, while an object
// without these keys reads both as 0.
const char* const freshItem = R"({"sceneId": "", "label": "", "duration": 8.0, "unit": 2, "transition": 1, "transitionSeconds": 1.0,
    "repeats": 1, "quantize": true, "scriptId": "", "params": null, "targetDisplay": -1, "source": ""})";
const char* const readItem = R"({"sceneId": "", "label": "", "duration": 8.0, "unit": 0, "transition": 0, "transitionSeconds": 1.0,
    "repeats": 1, "quantize": true, "scriptId": "", "params": null, "targetDisplay": -1, "source": ""})";
} // namespace

TEST (VisualRecords, FreshAndReadDefaults)
{
    // A row gives the input and the text expected after reading and writing; what labels the row
    // in a failure.
    struct Case
    {
        const char* what;
        Kind kind;
        juce::var input;
        const char* expected;
    };
    // Rows come in pairs where a class treats void and {} differently: a scene is named "Szene"
    // when fresh but has an empty name when read from {}, and a playlist goes from mode 1 to mode
    // 0. Odd values are kept, not corrected: 3.7 becomes source 3, while curve 12, mode -1 and
    // blend 42 stay as they are. A value of the wrong shape falls back, so instance 3 gives a
    // fresh instance and layers given as an object give an empty list.
    const Case cases[] = {
        { "fresh mapping", Kind::mapping, juce::var(), freshMapping },
        { "mapping from a number", Kind::mapping, juce::var (5), freshMapping },
        { "mapping from an empty object", Kind::mapping, json ("{}"), readMapping },
        { "mapping keeps what it reads, unclamped and truncated", Kind::mapping,
          json (R"({"source": 3.7, "inMin": 0.25, "curve": 12, "mode": -1, "active": false})"),
          R"({"source": 3, "target": "", "inMin": 0.25, "inMax": 1.0, "outMin": 0.0, "outMax": 1.0, "curve": 12, "invert": false,
              "attackMs": 5.0, "releaseMs": 120.0, "threshold": 0.0, "gate": false, "quantizeSteps": 0.0, "mode": -1, "active": false,
              "lfoRateHz": 1.0, "lfoSync": 0})" },
        { "fresh instance", Kind::instance, juce::var(), freshInstance },
        { "instance from an empty object", Kind::instance, json ("{}"), freshInstance },
        { "fresh layer", Kind::layer, juce::var(), freshLayer },
        { "layer from an empty object", Kind::layer, json ("{}"), freshLayer },
        { "layer with an unknown blend", Kind::layer, json (R"({"blend": 42, "instance": 3})"),
          R"({"id": "", "name": "", "instance": {"id": "", "scriptId": "", "isfSource": "", "params": null, "mappings": [], "seed": 0,
              "pinnedSource": false}, "blend": 42, "opacity": 1.0, "visible": true, "solo": false, "mute": false})" },
        { "fresh scene", Kind::scene, juce::var(), R"({"id": "", "name": "Szene", "layers": []})" },
        { "scene from an empty object", Kind::scene, json ("{}"), R"({"id": "", "name": "", "layers": []})" },
        { "scene whose layers are an object", Kind::scene, json (R"({"id": "s", "layers": {"a": 1}})"), R"({"id": "s", "name": "", "layers": []})" },
        { "fresh item", Kind::item, juce::var(), freshItem },
        { "item from an empty object", Kind::item, json ("{}"), readItem },
        { "fresh playlist", Kind::playlist, juce::var(), R"({"id": "", "name": "Playlist", "mode": 1, "items": []})" },
        { "playlist from an empty object", Kind::playlist, json ("{}"), R"({"id": "", "name": "", "mode": 0, "items": []})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (oneLine (readAndWrite (c.kind, c.input)), oneLine (json (c.expected))) << c.what;

    // Array elements that are not objects read as fresh records, objects as read ones.
    const auto instance = VisualInstance::fromVar (json (R"({"mappings": [7, {}], "params": "roh"})"));
    // The count has to stop the test, because the next lines index both elements. The 7 is not
    // skipped; it takes a place in the list as a fresh mapping.
    ASSERT_EQ (instance.mappings.size(), 2u);
    EXPECT_EQ (oneLine (instance.mappings[0].toVar()), oneLine (json (freshMapping)));
    EXPECT_EQ (oneLine (instance.mappings[1].toVar()), oneLine (json (readMapping)));
    // params holds whatever JSON value it was given, here a plain string instead of an object.
    EXPECT_EQ (instance.params, juce::var ("roh"));
    const auto scene = VisualScene::fromVar (json (R"({"layers": [5]})"));
    ASSERT_EQ (scene.layers.size(), 1u);
    EXPECT_EQ (oneLine (scene.layers[0].toVar()), oneLine (json (freshLayer)));
}

// Each field of the mapping and of the first item gets a value other than its default, so a key
// that is lost or read into the wrong field changes the text written the second time.
TEST (VisualRecords, WrittenRecordsReadBackWithEveryValueInTableOrder)
{
    Mapping m;
    m.source = 23;
    m.target = "speed";
    // 0.1 has no exact binary form, so this value shows whether a float gets through the text
    // without losing digits.
    m.inMin = 0.1f;
    m.inMax = 0.9f;
    m.outMin = -2.0f;
    m.outMax = 3.5f;
    m.curve = 3;
    m.invert = true;
    m.attackMs = 12.5f;
    m.releaseMs = 333.0f;
    m.threshold = 0.3f;
    m.gate = true;
    m.quantizeSteps = 8.0f;
    m.mode = 2;
    m.active = false;
    m.lfoRateHz = 0.25f;
    m.lfoSync = 1;

    VisualScene scene;
    scene.id = "b7c1a2f0-0000-4000-8000-000000000001";
    scene.name = juce::String::fromUTF8 ("Bühne");
    for (int i = 0; i < 2; ++i)
    {
        // The two layers differ in their flags: visible is true only for the first, mute and
        // pinnedSource only for the second, so both states of each make the trip.
        VisualLayer layer;
        layer.id = "layer-" + juce::String (i);
        layer.name = "Ebene " + juce::String (i);
        layer.instance.id = "inst-" + juce::String (i);
        layer.instance.scriptId = "script-" + juce::String (i);
        // The line breaks have to be escaped in the JSON text and restored on reading; the check
        // at the end of the test compares this source exactly.
        layer.instance.isfSource = "/*{}*/\nvoid main() { gl_FragColor = vec4 (1.0); }\n";
        layer.instance.params = json (R"({"speed": 2.5, "tint": [1, 0.5, 0.25, 1], "on": true})");
        // The second mapping is a default one. Its source 4 must be written out, since a key left
        // out would come back as 0.
        layer.instance.mappings = { m, Mapping() };
        layer.instance.seed = 1234 + i;
        layer.instance.pinnedSource = i == 1;
        layer.blend = 8 + i;
        layer.opacity = 0.35f;
        layer.visible = i == 0;
        layer.solo = true;
        layer.mute = i == 1;
        scene.layers.push_back (layer);
    }

    VfxPlaylist show;
    show.id = "show-1";
    show.name = "Abend";
    show.mode = 3;
    PlaylistItem item;
    item.sceneId = scene.id;
    item.label = "Drop";
    item.duration = 16.5;
    item.unit = 3;
    item.transition = 4;
    item.transitionSeconds = 2.25;
    item.repeats = 3;
    item.quantize = false;
    item.scriptId = "script-9";
    item.params = json (R"({"amount": 0.75})");
    item.targetDisplay = 2;
    item.source = "void main() {}";
    // The default item brings the same trap as the default mapping: unit 2 and transition 1
    // survive only if they are written.
    show.items = { item, PlaylistItem() };

    // Written as text (the multi-line form of the files), read back and written again.
    for (const auto& [kind, written] : { std::pair { Kind::mapping, m.toVar() }, std::pair { Kind::scene, scene.toVar() },
                                         std::pair { Kind::item, item.toVar() }, std::pair { Kind::playlist, show.toVar() } })
    {
        const auto text = juce::JSON::toString (written);
        EXPECT_EQ (oneLine (readAndWrite (kind, juce::JSON::parse (text))), oneLine (written)) << text;
    }

    // Key order of the tables.
    const auto keysOf = [] (const juce::var& v)
    {
        // A DynamicObject keeps its properties in the order they were set, so the joined names
        // show the order in which toVar wrote them. The var must hold an object, as the pointer is
        // used unchecked.
        juce::StringArray keys;
        for (const auto& p : v.getDynamicObject()->getProperties())
            keys.add (p.name.toString());
        return keys.joinIntoString (",");
    };
    // The round trip above cannot notice a changed order, because both of its sides come from the
    // same writer.
    EXPECT_EQ (keysOf (m.toVar()), "source,target,inMin,inMax,outMin,outMax,curve,invert,attackMs,releaseMs,threshold,gate,"
                                   "quantizeSteps,mode,active,lfoRateHz,lfoSync");
    EXPECT_EQ (keysOf (scene.toVar()), "id,name,layers");
    EXPECT_EQ (keysOf (scene.layers[0].toVar()), "id,name,instance,blend,opacity,visible,solo,mute");
    EXPECT_EQ (keysOf (scene.layers[0].instance.toVar()), "id,scriptId,isfSource,params,mappings,seed,pinnedSource");
    EXPECT_EQ (keysOf (item.toVar()), "sceneId,label,duration,unit,transition,transitionSeconds,repeats,quantize,scriptId,params,"
                                      "targetDisplay,source");
    EXPECT_EQ (keysOf (show.toVar()), "id,name,mode,items");

    // The values themselves survive, floats included.
    const auto back = VisualScene::fromVar (juce::JSON::parse (juce::JSON::toString (scene.toVar())));
    ASSERT_EQ (back.layers.size(), 2u);
    EXPECT_EQ (back.name, scene.name);
    // Compared exactly, not within a tolerance: the text must carry enough digits for the same
    // float to come back.
    EXPECT_EQ (back.layers[1].opacity, 0.35f);
    EXPECT_EQ (back.layers[1].instance.mappings[0].inMin, 0.1f);
    EXPECT_EQ (back.layers[1].instance.mappings[0].lfoRateHz, 0.25f);
    EXPECT_TRUE (back.layers[1].instance.pinnedSource);
    EXPECT_EQ (back.layers[0].instance.isfSource, scene.layers[0].instance.isfSource);
}

// Four entries give scenes: eins.json, the two doppelt files and the link. Broken JSON, an object
// without an id, an empty file, an array, another extension, a file in a subfolder and a folder
// named like a scene file give none.
TEST (VfxSceneLibrary, LoadsTheScenesOfItsFolderOnly)
{
    TempFolder root;
    const auto folder = root.file ("Scenes");
    ASSERT_TRUE (folder.createDirectory());
    // A failed ASSERT inside the lambda leaves only the lambda, so the failure is recorded but the
    // test goes on.
    const auto write = [] (const juce::File& f, const juce::String& text) { ASSERT_TRUE (f.replaceWithText (text)); };
    write (folder.getChildFile ("eins.json"), R"({"id": "eins", "name": "Eins", "layers": [{"id": "l1"}]})");
    write (folder.getChildFile ("kaputt.json"), R"({"id": "kaputt", "name": )");
    write (folder.getChildFile ("ohne-id.json"), R"({"name": "Ohne"})");
    write (folder.getChildFile ("leer.json"), "");
    write (folder.getChildFile ("liste.json"), R"([{"id": "liste"}])");
    // Two files with one id are both kept in the list; only find has to choose between them.
    write (folder.getChildFile ("doppelt-a.json"), R"({"id": "doppelt", "name": "A"})");
    write (folder.getChildFile ("doppelt-b.json"), R"({"id": "doppelt", "name": "B"})");
    write (folder.getChildFile ("notiz.txt"), R"({"id": "notiz"})");
    ASSERT_TRUE (folder.getChildFile ("unter").createDirectory());
    write (folder.getChildFile ("unter").getChildFile ("tief.json"), R"({"id": "tief"})");
    ASSERT_TRUE (folder.getChildFile ("ordner.json").createDirectory());
    // The target lies outside the folder, so "verlinkt" can get into the list only through the
    // link.
    write (root.file ("draussen.json"), R"({"id": "verlinkt"})");
    ASSERT_TRUE (root.file ("draussen.json").createSymbolicLink (folder.getChildFile ("link.json"), true));

    VfxSceneLibrary library (folder);
    library.loadAll();

    // The listing order of the directory is kept: compare with the system's own listing.
    juce::StringArray expected;
    // The order of directory entries is unspecified and differs between systems, so the expected
    // list is built from the listing and not written down.
    for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
    {
        const auto name = juce::String (entry.path().filename().string());
        // The letter at index 8 tells the doubles apart: "doppelt-a.json" gives "doppelt A",
        // matching the id and name joined below.
        if (name == "eins.json" || name == "link.json" || name.startsWith ("doppelt"))
            expected.add (name == "eins.json" ? "eins" : name == "link.json" ? "verlinkt" : "doppelt " + name.substring (8, 9).toUpperCase());
    }
    juce::StringArray loaded;
    for (const auto& s : library.scenes)
        loaded.add (s.id == "doppelt" ? "doppelt " + s.name : s.id);
    EXPECT_EQ (loaded, expected);

    const auto* first = library.find ("doppelt");
    ASSERT_NE (first, nullptr);
    // For a shared id, find returns the scene loaded first, and which one that is depends on the
    // listing order.
    EXPECT_EQ (first->name, expected.indexOf ("doppelt A") < expected.indexOf ("doppelt B") ? "A" : "B");
    EXPECT_EQ (library.find ("eins")->layers.size(), 1u);
    // find looks for the id "eins"; the name "Eins" must not match.
    EXPECT_EQ (library.find ("Eins"), nullptr);
    EXPECT_EQ (library.find ("tief"), nullptr);

    // Loading again starts from nothing; a missing folder gives no scenes.
    library.loadAll();
    // Still four after the second load; a load that appended would give eight.
    EXPECT_EQ (library.scenes.size(), 4u);
    VfxSceneLibrary missing (root.file ("gibt-es-nicht"));
    missing.loadAll();
    EXPECT_TRUE (missing.scenes.empty());
}
