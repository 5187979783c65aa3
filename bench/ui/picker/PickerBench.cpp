// The file dialogs, as a user meets them:
//
//   xvfb-run -a build/bench/ui/picker/bench_ui_picker
//
// - BM_ClickToListedFolder/N: the own dialog shows a folder; a double click on the row of a
//   sub-folder of N files (a real mouse event through the window) until every row is built
//   and the dialog painted (goal for 40 000 files: 1 s).
// - BM_ClickToDesktopDialogShown: filepicker::openFiles with zenity until its window is
//   mapped on the X server (found by xdotool); skipped without zenity or xdotool.
// - BM_FramesWhileDialogOpen/K: a window that repaints at 60 Hz for two seconds while no
//   dialog (/0), the own dialog (/1) or zenity's (/2) is open: the counter "fps" is the frames
//   it drew per second (goal: 55 or more in each case).

#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "core/ChildProgram.h"
#include "ui/picker/DesktopDialog.h"
#include "ui/picker/FolderPicker.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// The initialiser of the function-local static creates the folder on the first call; later calls
// only return the same path. The crates made in it stay on disk after the run, so crateOf can find
// them again.
juce::File benchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-picker");
        f.createDirectory();
        return f;
    }();
    return folder;
}

// Returns a folder of `count` tiny files and fills it only when it does not exist yet. An existing
// crate is used as it stands, without counting its files, so a change to the names or contents
// below takes effect only once the old folders are deleted.
juce::File crateOf (int count)
{
    const auto crate = benchFolder().getChildFile ("crate-" + juce::String (count));
    if (! crate.isDirectory())
    {
        crate.createDirectory();
        for (int i = 0; i < count; ++i)
            crate.getChildFile ("Track " + juce::String (i) + ".mp3").replaceWithText ("x");
    }
    return crate;
}

// Pumps messages for up to 10 s until one of the open modal windows is a DialogWindow with a
// FolderPicker as its content. Other modal windows leave `found` null and the search goes on. The
// result is null when the time runs out, and the picker belongs to its window, so the pointer is
// good only until closeDialogs.
FolderPicker* openPicker()
{
    FolderPicker* found = nullptr;
    pumpUntil ([&] {
        auto* mm = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < mm->getNumModalComponents(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (mm->getModalComponent (i)))
                if ((found = dynamic_cast<FolderPicker*> (w->getContentComponent())) != nullptr)
                    return true;
        return false;
    }, 10000);
    return found;
}

void closeDialogs()
{
    auto* mm = juce::ModalComponentManager::getInstance();
    // The count is read anew in each round, because dismissing one dialog can change how many are
    // left.
    while (mm->getNumModalComponents() > 0)
    {
        mm->getModalComponent (0)->exitModalState (0);
        // The condition is never true, so this pumps for the full 20 ms and lets the message loop
        // finish the dismissal before the next look.
        pumpUntil ([] { return false; }, 20);
    }
}

bool doubleClickRow (FolderPicker& picker, const juce::String& name)
{
    // The leading slash makes the whole last path part match: "crate-2000" finds ".../crate-2000"
    // but not ".../old-crate-2000". Only rows the tree already has are searched, so the caller
    // waits for the rows first.
    for (int i = 0; i < picker.tree.getNumRowsInTree(); ++i)
        if (auto* item = picker.tree.getItemOnRow (i); item != nullptr && item->getUniqueName().endsWith ("/" + name))
        {
            auto* top = picker.getTopLevelComponent();
            // With `true` the position is relative to the tree view's own corner, scrolling
            // included, which is what the conversion to window coordinates below starts from. The
            // row has to be in view for the click to land on it.
            const auto row = item->getItemPosition (true);
            const auto at = top->getLocalPoint (&picker.tree, juce::Point<int> (row.getX() + 60, row.getCentreY())).toFloat();
            auto t = juce::Time::currentTimeMillis();
            for (int click = 0; click < 2; ++click)
            {
                // Press and release, each 1 ms after the event before: the presses come at t+1 and
                // t+3, 2 ms apart at the same point, so they count as a double click.
                top->getPeer()->handleMouseEvent ({}, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, ++t);
                top->getPeer()->handleMouseEvent ({}, at, {}, 1.0f, 0.0f, ++t);
            }
            return true;
        }
    return false;
}

void BM_ClickToListedFolder (benchmark::State& state)
{
    ::setenv ("KAVRO_FILE_DIALOG", "own", 1);
    const int count = (int) state.range (0);
    const auto crate = crateOf (count);
    juce::Image frame (juce::Image::ARGB, 820, 540, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        filepicker::openFiles ("Bench", benchFolder(), "*.mp3", [] (const juce::Array<juce::File>&) {});
        auto* picker = openPicker();
        picker->setFolder (benchFolder());
        // Loading must be over and the tree must have a row for each listed file; otherwise
        // doubleClickRow could miss the crate's row, and the timed wait would never see its
        // folder.
        pumpUntil ([&] { return ! picker->list.isStillLoading() && picker->tree.getNumRowsInTree() == picker->list.getNumFiles(); });
        state.ResumeTiming();

        doubleClickRow (*picker, crate.getFileName());
        // The folder is compared as well as the row count, so rows of the folder shown before
        // cannot end the wait early. The limit is ten minutes.
        pumpUntil ([&] { return picker->getFolder() == crate && picker->tree.getNumRowsInTree() == count; }, 600000);
        // Painting into an image here puts the cost of the first picture inside the measured time.
        juce::Graphics g (frame);
        picker->paintEntireComponent (g, true);

        state.PauseTiming();
        closeDialogs();
        state.ResumeTiming();
    }
}
// Wall-clock time is used because the user waits through everything between click and picture,
// including time in which this thread is idle.
BENCHMARK (BM_ClickToListedFolder)->Arg (2000)->Arg (40000)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// xdotool prints an id for each visible window that matches, so empty output means the window is
// not there yet; a failed start also gives false. The title is used as a regular expression, and
// the anchors keep "Bench Dialog 1" from matching "Bench Dialog 10".
bool windowShown (const juce::String& title)
{
    juce::ChildProcess search;
    return search.start (juce::StringArray { "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" })
           && search.readAllProcessOutput().trim().isNotEmpty();
}

void BM_ClickToDesktopDialogShown (benchmark::State& state)
{
    if (ChildProgram::find ("zenity") == juce::File() || ChildProgram::find ("xdotool") == juce::File())
    {
        state.SkipWithError ("zenity and xdotool are needed");
        return;
    }
    ::setenv ("KAVRO_FILE_DIALOG", "zenity", 1);
    int n = 0;
    for (auto _ : state)
    {
        // Each round has a title of its own, so a window from the last round that is still closing
        // cannot be taken for the new one.
        const auto title = "Bench Dialog " + juce::String (++n);
        filepicker::openFiles (title, benchFolder(), "*.mp3", [] (const juce::Array<juce::File>&) {});
        // Each check runs xdotool to its end, so the measured time includes at least one such run.
        pumpUntil ([&] { return windowShown (title); }, 60000);
        state.PauseTiming();
        DesktopDialog::closeAll();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ClickToDesktopDialogShown)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

/** Repaints itself at 60 Hz and counts the frames it drew. */
struct Animated : juce::Component, juce::Timer
{
    Animated()
    {
        setSize (800, 500);
        startTimerHz (60);
    }
    // repaint() only marks the component as dirty, and several requests can end in one paint. That
    // is why frames are counted in paint() and not here.
    void timerCallback() override { repaint(); }
    void paint (juce::Graphics& g) override
    {
        ++frames;
        // The hue moves on by 1/60 each frame, so every frame differs from the last; frame 90
        // gives 30 / 60 = 0.5.
        g.fillAll (juce::Colour::fromHSV ((float) (frames % 60) / 60.0f, 0.5f, 0.5f, 1.0f));
    }
    int frames = 0;
};

void BM_FramesWhileDialogOpen (benchmark::State& state)
{
    const int kind = (int) state.range (0);
    if (kind == 2 && ChildProgram::find ("zenity") == juce::File())
    {
        state.SkipWithError ("zenity is needed");
        return;
    }
    ::setenv ("KAVRO_FILE_DIALOG", kind == 2 ? "zenity" : "own", 1);
    Animated animated;
    juce::DocumentWindow window ("Bench frames", juce::Colours::black, 0);
    // The window does not own `animated`. It is declared after it and so is destroyed first, while
    // its content still exists.
    window.setContentNonOwned (&animated, true);
    window.addToDesktop();
    window.setVisible (true);
    double fps = 0.0;
    for (auto _ : state)
    {
        if (kind > 0)
            filepicker::openFiles ("Bench frames dialog", benchFolder(), "*.mp3", [] (const juce::Array<juce::File>&) {});
        pumpUntil ([] { return false; }, 500); // the dialog settles
        const int before = animated.frames;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        pumpUntil ([] { return false; }, 2000);
        // Divides by the time that really passed, not by the nominal 2000 ms: 110 frames in 2005
        // ms are 54.9 fps. Subtracting `before` leaves out the frames drawn while the dialog
        // settled.
        fps = (animated.frames - before) * 1000.0 / (juce::Time::getMillisecondCounterHiRes() - start);
        // Both kinds of dialog are closed whichever one was opened, so no window stays open into
        // the next run.
        DesktopDialog::closeAll();
        closeDialogs();
    }
    state.counters["fps"] = fps;
}
BENCHMARK (BM_FramesWhileDialogOpen)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
