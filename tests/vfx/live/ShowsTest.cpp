#include "tests/vfx/live/ShowRig.h"

using vfxtest::ShowRig;

namespace
{
/** The positions of the keys in the text, in the given order; -1 for a missing key. */
std::vector<int> keyPositions (const juce::String& text, std::initializer_list<const char*> keys)
{
    // The quotes are part of the search, so "id" does not match inside "sceneId" and "transition"
    // does not match "transitionSeconds".
    std::vector<int> positions;
    for (const auto* key : keys)
        positions.push_back (text.indexOf ("\"" + juce::String (key) + "\""));
    return positions;
}
} // namespace

TEST (Shows, FirstChangeWritesOneShowFileAndRenamingRewritesIt)
{
    ShowRig rig;
    // Opening a session writes nothing; the folder appears with the first change.
    EXPECT_FALSE (rig.showsFolder().exists());
    rig.addNode ("plasma");

    const auto files = rig.showFiles();
    ASSERT_EQ (files.size(), 1);
    const auto file = files[0];
    const auto stem = file.getFileNameWithoutExtension();
    EXPECT_EQ (stem.length(), 32);
    EXPECT_TRUE (stem.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (rig.session->currentShowFile, file);
    EXPECT_EQ (rig.rowTexts(), juce::StringArray { juce::String::fromUTF8 ("Show ▶") });

    // The raw bytes are read because loading the file as text could hide a byte-order mark.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_EQ (text[0], '{'); // no byte-order mark
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto top = keyPositions (text, { "id", "name", "mode", "items" });
    const auto node = keyPositions (text, { "sceneId", "label", "duration", "unit", "transition", "transitionSeconds", "repeats", "quantize",
                                            "scriptId", "params", "targetDisplay", "source" });
    // A missing key gives -1, which either breaks the ascending order or ends up in front, so both
    // checks together prove that the keys are all there. The node keys must also come after
    // "items".
    EXPECT_TRUE (std::is_sorted (top.begin(), top.end()) && top.front() >= 0);
    EXPECT_TRUE (std::is_sorted (node.begin(), node.end()) && node.front() > top.back());

    rig.session->editShow.name = "Opening";
    rig.session->onShowEdited();
    // The file is named by the show's id, not its title, so a rename leaves the same single file.
    EXPECT_EQ (rig.showFiles(), files);
    EXPECT_EQ (vfx::ShowFiles::read (file).name, "Opening");
    EXPECT_EQ (rig.rowTexts(), juce::StringArray { juce::String::fromUTF8 ("Opening ▶") });
}

// A usable id inside the file names the next save; failing that, the file's own base name does,
// and if that is unusable too, a fresh id is made. An id like "../x" must never become part of a
// path.
TEST (Shows, FilesAreNamedByUsableIdsOnly)
{
    struct Case
    {
        const char* what;
        const char* fileName;
        const char* content;
        const char* rowName;
        const char* savedAs; // file written by the next change; "*" for a fresh id
    };
    const Case cases[] {
        { "no id: the base name, overwrites itself", "gig.json", R"({"name":"Gig","mode":1,"items":[]})", "Gig", "gig.json" },
        { "no name: the base name", "abc.json", R"({"id":"abc"})", "abc", "abc.json" },
        { "not an object", "broken.json", "[1,2]", "Playlist", "broken.json" },
        { "another id: a second file", "old.json", R"({"id":"new1","name":"N"})", "N", "new1.json" },
        { "an id that is a path stays in its file", "safe.json", R"({"id":"../x","name":"P"})", "P", "safe.json" },
        { "neither qualifies: a fresh id", "bad name.json", R"({"id":"../x","name":"Q"})", "Q", "*" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ShowRig rig;
        rig.showsFolder().createDirectory();
        const auto file = rig.showsFolder().getChildFile (c.fileName);
        file.replaceWithText (c.content);
        // The file was written behind the session's back, so the list has to be rebuilt to see it.
        rig.session->buildShowsList();
        ASSERT_EQ (rig.list->getNumRows(), 1);
        EXPECT_EQ (rig.list->getRow (0)->nameLabel.getText(), c.rowName);

        rig.session->loadShowFile (file);
        rig.session->editShow.name = "Renamed";
        rig.session->onShowEdited();
        const auto saved = rig.session->currentShowFile;
        EXPECT_EQ (saved.getParentDirectory(), rig.showsFolder());
        if (juce::String (c.savedAs) == "*")
            EXPECT_EQ (saved.getFileNameWithoutExtension().length(), 32);
        else
            EXPECT_EQ (saved.getFileName(), c.savedAs);
        EXPECT_EQ (vfx::ShowFiles::read (saved).name, "Renamed");
        // This is where "../x" would land if it were joined to the shows folder.
        EXPECT_FALSE (rig.repoRig.root.getChildFile ("x.json").exists());
    }
}

TEST (Shows, RowsStartStopAndDeleteShows)
{
    ShowRig rig;
    rig.addNode ("plasma");
    const auto first = rig.session->currentShowFile;
    rig.session->newShow();
    rig.addNode ("tunnel");
    const auto second = rig.session->currentShowFile;
    ASSERT_EQ (rig.list->getNumRows(), 2);

    // Finds the row anew for each use, since a press can rebuild the list and shift the rows. It
    // gives null for a file without a row, so ask only for shows that are still listed.
    auto rowOf = [&] (const juce::File& f) {
        for (int i = 0; i < rig.list->getNumRows(); ++i)
            if (rig.list->getRow (i)->file == f)
                return rig.list->getRow (i);
        // The cast gives both return statements the same type, which the lambda's deduced return
        // type requires.
        return (vfx::ShowsList::ShowRow*) nullptr;
    };
    auto press = &ShowRig::press;
    const auto play = juce::String::fromUTF8 ("▶"), stop = juce::String::fromUTF8 ("■");

    press (rowOf (first)->playButton);
    EXPECT_TRUE (rig.session->isPlaying());
    EXPECT_EQ (rig.session->editShow.items[0].scriptId, "plasma");
    EXPECT_EQ (rowOf (first)->playButton.getButtonText(), stop);
    // The node goes out on the tick. It carries display 1, the rig's selected monitor, hence
    // "out1".
    rig.tick();
    EXPECT_EQ (rig.onAir, juce::StringArray ({ "out1:plasma" }));

    press (rowOf (second)->playButton); // the other row loads and starts its show
    EXPECT_EQ (rig.session->editShow.items[0].scriptId, "tunnel");
    EXPECT_EQ (rowOf (first)->playButton.getButtonText(), play);
    EXPECT_EQ (rowOf (second)->playButton.getButtonText(), stop);

    press (rowOf (second)->playButton); // its stop glyph stops it
    EXPECT_FALSE (rig.session->isPlaying());
    // Stopping keeps the show loaded for editing.
    EXPECT_EQ (rig.session->editShow.items.size(), 1u);

    press (rowOf (second)->playButton);
    ASSERT_TRUE (rig.session->isPlaying());
    press (rowOf (first)->deleteButton); // another row: playback goes on
    EXPECT_TRUE (rig.session->isPlaying());
    press (rowOf (second)->deleteButton); // the playing row stops first
    EXPECT_FALSE (rig.session->isPlaying());
    EXPECT_EQ (rig.session->currentShowFile, juce::File());
    EXPECT_EQ (rig.list->getNumRows(), 0);
    // Deleted shows are moved to a Trash folder beside the shows folder and keep their file names.
    const auto trash = rig.repoRig.root.getChildFile ("Trash");
    EXPECT_TRUE (trash.getChildFile (first.getFileName()).existsAsFile());
    EXPECT_TRUE (trash.getChildFile (second.getFileName()).existsAsFile());
}

TEST (Shows, RowWhoseFileVanishedOnlyRebuildsTheList)
{
    ShowRig rig;
    rig.addNode ("plasma");
    const auto file = rig.session->currentShowFile;
    ASSERT_EQ (rig.list->getNumRows(), 1);
    // The row is still listed at this point, because nothing has told the list that its file is
    // gone.
    file.deleteFile();
    ShowRig::press (rig.list->getRow (0)->playButton);
    EXPECT_EQ (rig.list->getNumRows(), 0);
    EXPECT_FALSE (rig.session->isPlaying());
}

TEST (Shows, FailedWriteLeavesOneLogLine)
{
    ShowRig rig;
    rig.repoRig.root.createDirectory();
    // A plain file in the folder's place makes it impossible to create the folder, so the save
    // fails.
    rig.showsFolder().replaceWithText ("a file where the folder belongs");
    LogCapture log;
    // addNode goes through the session once and then sets the duration directly, so there is one
    // save attempt and one log line. The node stays in memory although it was not stored.
    rig.addNode ("plasma");
    int lines = 0;
    for (const auto& line : log.lines())
        lines += line.contains ("Show nicht gespeichert") ? 1 : 0;
    EXPECT_EQ (lines, 1);
    EXPECT_EQ (rig.session->editShow.items.size(), 1u);
}

TEST (Shows, NewNodesTakeTheLiveStateOfTheSelectedScriptOnly)
{
    ShowRig rig;
    rig.selectedScript = "plasma";
    auto* values = new juce::DynamicObject();
    values->setProperty ("speed", 0.9);
    // The var takes shared ownership of the object, so the plain new needs no delete.
    rig.liveValues = juce::var (values);

    rig.session->addShowNode ("plasma");
    rig.session->addShowNode ("tunnel");
    // A reference, so the edits further down show up in it without fetching the list again.
    const auto& nodes = rig.session->editShow.items;
    ASSERT_EQ (nodes.size(), 2u);
    EXPECT_EQ (nodes[0].label, "Plasma");
    EXPECT_EQ ((double) nodes[0].params["speed"], 0.9);
    EXPECT_EQ (nodes[0].source, "live code");
    EXPECT_TRUE (nodes[1].params.isVoid());
    EXPECT_TRUE (nodes[1].source.isEmpty());
    for (const auto& n : nodes)
    {
        EXPECT_EQ (n.targetDisplay, 1);
        EXPECT_EQ (n.unit, 0);
        EXPECT_FALSE (n.quantize);
        EXPECT_EQ (n.transition, 1);
    }

    // An empty script id adds no node and only leaves a message for the user.
    rig.session->addShowNode ({});
    EXPECT_EQ (rig.message, juce::String::fromUTF8 ("Erst einen Shader wählen."));
    EXPECT_EQ (nodes.size(), 2u);

    rig.session->replaceNodeScript (0, "tunnel"); // the dropped shader runs its own code
    EXPECT_EQ (nodes[0].label, "Tunnel");
    EXPECT_TRUE (nodes[0].source.isEmpty());
    EXPECT_TRUE (nodes[0].params.isVoid());
    EXPECT_EQ (vfx::ShowFiles::read (rig.session->currentShowFile).items[0].scriptId, "tunnel");
}

TEST (Shows, PlayingPutsNodesOnTheirMonitorsAndThePreviewOnly)
{
    ShowRig rig;
    rig.session->playShow();
    EXPECT_EQ (rig.message, juce::String::fromUTF8 ("Show ist leer – erst Shader hinzufügen."));
    EXPECT_FALSE (rig.session->isPlaying());

    rig.addNode ("plasma");
    rig.addNode ("missing");
    auto& nodes = rig.session->editShow.items;
    // push_back may be given an element of its own vector. The copy is taken before display 0 is
    // set below, and clearing its script id makes it the node that shows nothing.
    nodes.push_back (nodes[1]);
    nodes[2].scriptId = {};
    // Display -1 sends the node to all displays, here out0 and out1.
    nodes[0].targetDisplay = -1;
    nodes[0].params = juce::JSON::parse (R"({"speed":0.75})");
    nodes[1].targetDisplay = 0;
    rig.session->editShow.mode = 0;
    rig.session->onShowEdited();

    rig.session->playShow();
    // Before the first tick no node is on air, so the count starts at 0.
    EXPECT_EQ (rig.session->meterSuffix(), "    Show: Node 0/3");
    rig.tick();
    EXPECT_EQ (rig.onAir, juce::StringArray ({ "out0:plasma", "out1:plasma" }));
    EXPECT_EQ (rig.previewSource, rig.storedSource ("plasma"));
    EXPECT_EQ ((double) rig.previewParams["speed"], 0.75);
    EXPECT_EQ (rig.session->meterSuffix(), "    Show: Node 1/3");

    rig.onAir.clear();
    rig.previewSource = {};
    // Node 0 went on air at the first tick, so 16 more ticks use up its 2 s and bring node 1.
    for (int t = 0; t < 16; ++t)
        rig.tick();
    EXPECT_EQ (rig.onAir, juce::StringArray ({ "out0:missing" })); // an unknown script still goes out,
    EXPECT_TRUE (rig.previewSource.isEmpty());                      // but leaves the preview alone
    EXPECT_EQ (rig.session->getCurrentNode(), 1);

    for (int t = 0; t < 16; ++t)
        rig.tick();
    EXPECT_EQ (rig.session->getCurrentNode(), 2); // an empty script id only becomes current
    EXPECT_EQ (rig.onAir.size(), 1);
    // In mode 0 the show ends when the last node's time is up, and the current node goes back to
    // -1.
    for (int t = 0; t < 16; ++t)
        rig.tick();
    EXPECT_FALSE (rig.session->isPlaying());
    EXPECT_EQ (rig.session->getCurrentNode(), -1);
    EXPECT_TRUE (rig.session->meterSuffix().isEmpty());
}

TEST (Shows, EditsReachTheRunningShowAndReapplyOnlyTheNodeOnAir)
{
    ShowRig rig;
    rig.addNode ("plasma");
    rig.addNode ("tunnel");
    rig.session->playShow();
    rig.tick();
    ASSERT_EQ (rig.onAir.size(), 1);

    rig.session->setNodeValues (1, "other code", {}); // not on air: saved only
    EXPECT_EQ (rig.onAir.size(), 1);
    EXPECT_EQ (vfx::ShowFiles::read (rig.session->currentShowFile).items[1].source, "other code");
    // No tick lies between this call and the check, so the second apply comes from the edit
    // itself.
    rig.session->setNodeValues (0, "changed", {}); // on air: applied again at once
    EXPECT_EQ (rig.onAir.size(), 2);

    rig.session->editNode (0, [] (vfx::PlaylistItem& n) { n.duration = 0.5; }); // the running copy follows
    // Four ticks are 500 ms, just the new duration; with the old 2 s node 0 would still be on air.
    for (int t = 0; t < 4; ++t)
        rig.tick();
    EXPECT_EQ (rig.session->getCurrentNode(), 1);

    rig.session->removeNode (1); // shortened below its position: goes on at the last node
    rig.tick();
    EXPECT_TRUE (rig.session->isPlaying());
    EXPECT_EQ (rig.session->getCurrentNode(), 0);
    rig.session->removeNode (0); // emptied: stops
    // The running show takes in the removal when it is stepped, so the state is checked after a
    // tick.
    rig.tick();
    EXPECT_FALSE (rig.session->isPlaying());
}
