/*
 * Takes pictures of the running program for the command line's snapshot switches and then quits
 * it. arm reads the switches, sizes the window and starts a delayed call for each capture, so the
 * message loop can lay out and paint before savePicture runs. The layout capture goes through six
 * steps, each starting the next, and writes a text description beside every picture. The window
 * may be closed during any delay, so each callback holds a safe pointer, checks it again and calls
 * quit even when there is nothing left to picture.
 */
#include "app/CaptureRun.h"

#include "app/InstallPanel.h"
#include "app/MainComponent.h"
#include "setcreator/SetCreatorPanel.h"
#include "ui/library/LibraryPanel.h"
#include "ui/deck/DeckPanel.h"
#include "ui/settings/SettingsPanel.h"

namespace capture
{
namespace
{
using Window = juce::Component::SafePointer<juce::DocumentWindow>;

// A page laid over a component, pictured after a delay and deleted before the quit.
void captureLaidOverPage (Window window, std::unique_ptr<juce::Component> page, juce::Component& host, int delayMs,
                          juce::File target, std::function<void()> quit)
{
    // Kept because the page's ownership moves into the timer callback below.
    auto* raw = page.get();
    host.addAndMakeVisible (raw);
    raw->setBounds (host.getLocalBounds());
    // std::function needs a callable that can be copied, so the unique pointer is turned into a
    // shared one. The callback holds it, which keeps the page alive for the whole delay.
    juce::Timer::callAfterDelay (delayMs, [window, owned = std::shared_ptr<juce::Component> (std::move (page)), target, quit] {
        // If the host was deleted meanwhile, the page has no parent any more and there is nothing
        // to picture; quit still runs.
        if (window != nullptr && owned->getParentComponent() != nullptr)
        {
            savePicture (*owned, target);
            owned->getParentComponent()->removeChildComponent (owned.get());
        }
        quit();
    });
}

// The picture gets exactly the asked size: the content is sized, the window follows.
void sizeContent (juce::DocumentWindow& window, juce::Point<int> size)
{
    // The limits are widened first, as the window's own minimum or maximum would otherwise clip
    // the size asked for.
    window.setResizeLimits (1, 1, 100000, 100000);
    window.setContentComponentSize (size.x, size.y);
    // Passes the window's present size, borders and title bar included, so this only moves it to
    // the centre.
    window.centreWithSize (window.getWidth(), window.getHeight());
}

MainComponent* mainOf (const Window& window)
{
    // Null both when the window is gone and when its content is something else, so callers need
    // one check only.
    return window != nullptr ? dynamic_cast<MainComponent*> (window->getContentComponent()) : nullptr;
}

// One line per control of every deck on screen, of its pad and of its stem view: its group,
// its name, whether it shows, and its bounds in the main component; for each label the room
// its text needs; for each tempo fader the centre of its cap and its travel; then the main
// component's place on the screen and the library's whole rows.
juce::String describeLayout (MainComponent& main)
{
    juce::StringArray lines;
    const auto place = [&] (int d, const char* group, const juce::String& name, bool showing, juce::Rectangle<int> r) {
        // A line reads like "deck 0 control play 1 12 640 60 60": shown or not, then x, y, width
        // and height. Fields are split by spaces, so group and name must not contain any.
        lines.add ("deck " + juce::String (d) + " " + group + " " + name + " " + (showing ? "1" : "0") + " " + juce::String (r.getX())
                   + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " + juce::String (r.getHeight()));
    };
    const auto add = [&] (int d, const char* group, const juce::String& name, juce::Component& c) {
        // isShowing is false as well when a parent is hidden. A hidden control still gets its
        // line, with 0, and its bounds are given in the main component's coordinates.
        place (d, group, name, c.isShowing(), main.getLocalArea (&c, c.getLocalBounds()));
    };
    const auto addLabel = [&] (int d, const char* group, const juce::String& name, juce::Label& label) {
        add (d, group, name, label);
        // Asked of the look and feel, since that is what paints the label and it may choose
        // another font than the label's own.
        const auto font = label.getLookAndFeel().getLabelFont (label);
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // A label scale of 0 stands for the default scale. With a scale of 0.7, a text 100 pixels
        // wide needs 70; the results are rounded up so that the need is not understated.
        const float squeeze = label.getMinimumHorizontalScale() > 0.0f ? label.getMinimumHorizontalScale()
                                                                         : juce::Font::getDefaultMinimumHorizontalScaleFactor();
        // The text's width at the label's strongest squeeze, its font's height, and the room.
        lines.add ("text " + juce::String (d) + " " + group + "-" + name + " "
                   + juce::String (juce::roundToInt (std::ceil (font.getStringWidthFloat (label.getText()) * squeeze))) + " "
                   + juce::String (juce::roundToInt (std::ceil (font.getHeight()))) + " " + juce::String (area.getWidth()) + " "
                   + juce::String (area.getHeight()));
    };
    for (int d = 0; d < 4; ++d)
    {
        auto* p = main.getDeckPanel (d);
        // Decks that are not on screen get no lines, so a two-deck view describes only the decks
        // it shows.
        if (p == nullptr || ! p->isShowing())
            continue;
        place (d, "panel", "bounds", true, main.getLocalArea (p, p->getLocalBounds()));
        int i = 0;
        // The place in this list makes the name: jumpBack4Button is jump0 and syncButton is jump8.
        // Reordering the list renames the controls for whoever reads the file.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &p->jumpBack4Button, &p->jumpBackButton, &p->jumpSizeButton,
                                                                             &p->jumpForwardButton, &p->jumpForward4Button, &p->keyLockButton,
                                                                             &p->keyButton, &p->keyShiftButton, &p->syncButton })
            add (d, "row", "jump" + juce::String (i++), *c);
        // The count starts again here but not before the automatic loop buttons, so the seven
        // controls of this list are loop0 to loop6 and the automatic ones follow from loop7.
        i = 0;
        for (juce::Component* c : std::initializer_list<juce::Component*> { &p->loopInButton, &p->loopOutButton, &p->loopSizeDownButton,
                                                                             &p->loopSizeButton, &p->loopSizeUpButton, &p->loopActiveButton,
                                                                             &p->loopDoubleButton })
            add (d, "row", "loop" + juce::String (i++), *c);
        for (auto& b : p->autoLoopButtons)
            add (d, "row", "loop" + juce::String (i++), b);
        for (int k = 0; k < 8; ++k)
            add (d, "row", "cue" + juce::String (k), *p->hotcuePads[k]);
        for (int k = 0; k < DeckPanel::numRowTabs; ++k)
            add (d, "tab", juce::String (k), p->rowTabs[k]);
        add (d, "wave", "detail", p->detailWaveform);
        add (d, "wave", "overview", p->overviewWaveform);
        const std::pair<const char*, juce::Component*> controls[] = {
            { "play", &p->playButton },         { "cue", &p->cueButton },          { "gear", &p->gearButton },
            { "slip", &p->slipButton },         { "q", &p->quantizeButton },       { "deck", &p->modeButtons[0] },
            { "pad", &p->modeButtons[1] },      { "stems", &p->modeButtons[2] },   { "sync", &p->syncIndicator },
            { "master", &p->masterIndicator },  { "eject", &p->ejectButton },      { "title", &p->titleLabel },
        };
        for (const auto& [name, c] : controls)
            add (d, "control", name, *c);
        const std::pair<const char*, juce::Component*> tempo[] = {
            { "pitch", &p->pitchSlider },        { "bpm", &p->bpmEditor },          { "masterbpm", &p->masterBpmButton },
            { "bend-", &p->bendDownButton },     { "bend+", &p->bendUpButton },     { "bpm-", &p->bpmDownButton },
            { "bpm+", &p->bpmUpButton },
        };
        for (const auto& [name, c] : tempo)
            add (d, "tempo", name, *c);
        add (d, "display", "jog", p->jogDisplay);

        auto& fader = p->pitchSlider;
        if (fader.isShowing())
        {
            // Gives a pixel position inside the fader, not a value, so it has to be moved into the
            // main component's coordinates like everything else.
            const auto atValue = [&fader] (double v) { return (double) fader.getPositionOfValue (v); };
            const auto cap = main.getLocalPoint (&fader, juce::Point<int> (fader.getWidth() / 2, juce::roundToInt (atValue (fader.getValue()))));
            // The travel is the distance between the positions of the two end values. abs is
            // needed because the maximum of an upright fader lies above its minimum: positions 10
            // and 190 give 180.0.
            lines.add ("fader " + juce::String (d) + " " + juce::String (cap.x) + " " + juce::String (cap.y) + " "
                       + juce::String (std::abs (atValue (fader.getMaximum()) - atValue (fader.getMinimum())), 1));
        }

        auto& pads = *p->padView;
        for (int k = 0; k < 16; ++k)
            add (d, "pad", juce::String (k), *pads.pads[(size_t) k]);
        const std::pair<const char*, juce::Component*> padControls[] = {
            { "mode", &pads.modeBox },          { "fx", &pads.fxBox },             { "bank-", &pads.bankDownButton },
            { "bank+", &pads.bankUpButton },    { "pack", &pads.packButton },      { "volume", &pads.volumeKnob.knob },
            { "pitch", &pads.pitchKnob.knob },  { "pan", &pads.panKnob.knob },     { "filter", &pads.filterKnob.knob },
            { "reso", &pads.resoKnob.knob },
        };
        for (const auto& [name, c] : padControls)
            add (d, "padcontrol", name, *c);
        // The knobs themselves are listed above; this second table reaches their rows only for the
        // labels, whose text must fit its room.
        const std::pair<const char*, PadDeckView::KnobRow*> knobRows[] = {
            { "volume", &pads.volumeKnob }, { "pitch", &pads.pitchKnob }, { "pan", &pads.panKnob },
            { "filter", &pads.filterKnob }, { "reso", &pads.resoKnob },
        };
        for (const auto& [name, row] : knobRows)
            addLabel (d, "padlabel", name, row->label);

        auto& stems = *p->stemView;
        for (int k = 0; k < 4; ++k)
        {
            auto& row = stems.rows[(size_t) k];
            const auto n = juce::String (k);
            addLabel (d, "stemlabel", "name" + n, row.nameLabel);
            addLabel (d, "stemlabel", "value" + n, row.valueLabel);
            add (d, "stemcontrol", "solo" + n, row.soloButton);
            add (d, "stemcontrol", "mute" + n, row.muteButton);
            add (d, "stemcontrol", "pan" + n, row.panKnob);
            add (d, "stemcontrol", "volume" + n, row.volumeSlider);
            // A lane is only a rectangle inside the stem view, not a component, so whether it
            // shows is taken from the view.
            place (d, "stemlane", n, stems.isShowing(), main.getLocalArea (&stems, stems.getLaneAreas()[(size_t) k]));
        }
        const std::pair<const char*, juce::Component*> stemControls[] = {
            { "mode", &stems.modeBox },     { "master", &stems.masterSlider }, { "fxtarget", &stems.fxTargetBox },
            { "fxon", &stems.fxOnButton },  { "compute", &stems.computeButton },
        };
        for (const auto& [name, c] : stemControls)
            add (d, "stemcontrol", name, *c);
        addLabel (d, "stemlabel", "status", stems.statusLabel);
    }
    // Added to a position from the lines above, such as a fader's cap, this gives the point on the
    // screen where a real mouse has to press.
    const auto origin = main.getScreenPosition();
    lines.add ("origin " + juce::String (origin.x) + " " + juce::String (origin.y));
    if (auto* window = main.getTopLevelComponent())
        lines.add ("window " + juce::String (window->getWidth()) + " " + juce::String (window->getHeight()));
    if (auto* library = main.getLibraryPanel())
    {
        // At least 1, so that a table without a row height does not divide by zero. The integer
        // division drops a cut-off row: 430 pixels at 24 per row are 17 rows.
        const int rowHeight = std::max (1, library->table.getRowHeight());
        lines.add ("library rows " + juce::String (library->table.getViewport()->getMaximumVisibleHeight() / rowHeight));
    }
    return lines.joinIntoString ("\n") + "\n";
}

// Keeps, for a test that drags the tempo faders with the X server's own mouse, how often each
// was let go and the deck's pitch ratio at that moment, in "<step>.drags".
class FaderReleases : private juce::MouseListener
{
public:
    FaderReleases (MainComponent& main, juce::File target) : file (std::move (target))
    {
        for (int d = 0; d < 4; ++d)
            if (auto* p = main.getDeckPanel (d))
            {
                watched.push_back ({ &p->pitchSlider, &p->deck, 0, p->deck.pitchRatio.load() });
                // False leaves out events of the fader's child components, so one release of the
                // fader is counted once.
                p->pitchSlider.addMouseListener (this, false);
            }
        // Written before any drag too, so the file exists with zero releases as soon as the watch
        // begins.
        write();
    }

    /** When a fader was last let go of (the millisecond counter), or when watching began. */
    juce::uint32 lastRelease() const noexcept { return last; }

    ~FaderReleases() override
    {
        // The listener must be taken off before this object goes, or a later mouse event would
        // call into freed memory. The safe pointer skips a fader that was deleted first.
        for (auto& w : watched)
            if (w.fader != nullptr)
                w.fader->removeMouseListener (this);
    }

private:
    struct Watched
    {
        juce::Component::SafePointer<juce::Slider> fader;
        // A plain pointer: after the constructor it is read only when its own fader is let go, so
        // the deck has to live as long as the fader does.
        Deck* deck;
        int releases;
        double ratio;
    };

    void mouseUp (const juce::MouseEvent& e) override
    {
        for (size_t d = 0; d < watched.size(); ++d)
            if (watched[d].fader == e.eventComponent)
            {
                ++watched[d].releases;
                // JUCE calls a component's own mouseUp before its listeners, so the slider has
                // finished handling the release when the ratio is read.
                watched[d].ratio = watched[d].deck->pitchRatio.load();
            }
        last = juce::Time::getMillisecondCounter();
        write();
    }

    void write() const
    {
        juce::StringArray lines;
        for (size_t d = 0; d < watched.size(); ++d)
            lines.add ("deck " + juce::String ((int) d) + " " + juce::String (watched[d].releases) + " "
                       + juce::String (watched[d].ratio, 9));
        // Replaced as a whole, because the test may read the file at any moment and must not see
        // half of it.
        juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
        if (temporary.getFile().replaceWithText (lines.joinIntoString ("\n") + "\n"))
            temporary.overwriteTargetFileWithTemporary();
    }

    juce::File file;
    std::vector<Watched> watched;
    // Starting at the construction time gives a step without any release the full two minutes.
    juce::uint32 last = juce::Time::getMillisecondCounter();
};

// A step that waits for the test's "done" while it keeps the faders' releases; it deletes
// itself and goes on. A test still dragging is waited for however long its drags take on a
// busy machine (the step went on under a drag once, and its release was never kept); only two
// minutes without a release end the wait.
class StepWait : private juce::Timer
{
public:
    StepWait (MainComponent& main, juce::File drags, juce::File doneFile, std::function<void()> next)
        : releases (main, std::move (drags)), done (std::move (doneFile)), then (std::move (next))
    {
        // Looks for the file twenty times a second; the message loop stays free in between, so
        // that the drags can reach the faders.
        startTimer (50);
    }

private:
    void timerCallback() override
    {
        // Unsigned subtraction stays right when the counter wraps: a release at 4294967290 and a
        // present count of 10 give 16 milliseconds.
        if (! done.existsAsFile() && juce::Time::getMillisecondCounter() - releases.lastRelease() < 120000)
            return;
        stopTimer();
        // Moved into a local because the delete destroys the member. After the delete nothing of
        // this object may be touched; its fader listeners are gone before the next step begins.
        auto next = std::move (then);
        delete this;
        next();
    }

    FaderReleases releases;
    juce::File done;
    std::function<void()> then;
};

void captureLayouts (Window window, juce::File folder, int step, std::function<void()> quit);

// Two deck counts times three views; layoutStepName and captureLayouts both split the step number
// in this way.
constexpr int layoutSteps = 6;

juce::String layoutStepName (int step)
{
    static const char* const views[3] = { "deck", "pad", "stems" };
    // Step 4 is not below 3 and 4 % 3 is 1, so its name is "4-decks-pad".
    return juce::String (step < 3 ? 2 : 4) + "-decks-" + views[step % 3];
}

// The window as it came up, with two and four decks in the deck, the pad and the stem view,
// one after the other: a picture and the layout of each, then the quit. Where the folder holds
// a file "wait", each step waits until "<step>.done" appears (a test drags the faders
// meanwhile; two minutes at most), then the tempo faders go back to 0.
void captureLayouts (Window window, juce::File folder, int step, std::function<void()> quit)
{
    auto* main = mainOf (window);
    if (main == nullptr || step >= layoutSteps)
        return quit();
    const int decks = step < 3 ? 2 : 4, view = step % 3;
    main->setDeckViewCount (decks, false);
    // All four panels are set, also in the two-deck steps, so the hidden ones do not carry an old
    // view or tempo into a later step.
    for (int d = 0; d < 4; ++d)
        if (auto* panel = main->getDeckPanel (d))
        {
            panel->setDeckMode (view, false);
            // The synchronous notification tells the slider's listeners at once, so a drag from
            // the step before is undone before the next watch notes its starting ratios.
            panel->pitchSlider.setValue (0.0, juce::sendNotificationSync);
        }
    // Leaves the message loop time to lay out and repaint the new view. The main component is
    // looked up again afterwards, as it may be gone by then.
    juce::Timer::callAfterDelay (900, [window, folder, step, quit] {
        auto* shown = mainOf (window);
        if (shown == nullptr)
            return quit();
        const auto name = layoutStepName (step);
        if (step % 3 == 2)
        {
            // The stem view's own tabs, where a deck has them: what each shows in the shared place.
            for (const auto& [tab, suffix] : { std::pair { 3, "-stem" }, std::pair { 4, "-fx" }, std::pair { 1, "" } })
            {
                for (int d = 0; d < 4; ++d)
                    if (auto* panel = shown->getDeckPanel (d))
                    {
                        panel->switchedRow = tab;
                        // Called directly so that the layout matches the new row before the
                        // picture is taken in this same callback.
                        panel->resized();
                    }
                if (juce::String (suffix).isNotEmpty())
                {
                    savePicture (*shown, folder.getChildFile (name + suffix + ".png"));
                    folder.getChildFile (name + suffix + ".txt").replaceWithText (describeLayout (*shown));
                }
            }
        }
        // The step's own layout last: a test that sees it finds every file of the step.
        savePicture (*shown, folder.getChildFile (name + ".png"));
        folder.getChildFile (name + ".txt").replaceWithText (describeLayout (*shown));
        // Without the file "wait" the next step starts straight away and no fader is watched.
        if (! folder.getChildFile ("wait").existsAsFile())
            return captureLayouts (window, folder, step + 1, quit);

        // Not held by anyone here: the object deletes itself in its timer callback once the wait
        // is over.
        new StepWait (*shown, folder.getChildFile (name + ".drags"), folder.getChildFile (name + ".done"),
                      [window, folder, step, quit] { captureLayouts (window, folder, step + 1, quit); });
    });
}
} // namespace

int mixerView (const juce::String& value)
{
    // Case and outer spaces do not matter, so " EQ " gives 1; an empty or unknown word falls back
    // to 0.
    const auto v = value.trim().toLowerCase();
    return v == "eq" ? 1 : v == "filter" ? 2 : 0;
}

bool savePicture (juce::Component& component, const juce::File& target)
{
    // Drawn at scale 1, so the picture has one pixel per unit of the component's size on a scaled
    // display too.
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    // A reader that waits for the target sees it only when the picture is complete; on an early
    // return the temporary file is removed by its destructor.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return false;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, stream))
            return false;
        // Flushed before the status is read, since a full disk may show only when the buffered
        // bytes are written. The block then closes the stream before the file is moved.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool arm (juce::DocumentWindow& windowIn, const CommandLine& commandLine, std::function<void()> quit)
{
    // The callbacks run long after arm has returned, so they take copies: this safe pointer, the
    // target and the values read from the command line, but no reference to the arguments.
    Window window (&windowIn);
    bool armed = false;

    if (commandLine.hasValue (switches::snapshot))
    {
        armed = true;
        const juce::File target (commandLine.value (switches::snapshot));
        sizeContent (windowIn, commandLine.captureSize ({1920, 1080}));
        if (auto* main = mainOf (window))
        {
            // Set before the delay starts, so that the media have the same three seconds to load
            // as the rest of the window.
            for (const auto& media : commandLine.values (switches::jogBackground))
                for (int d = 0; d < 4; ++d)
                    if (auto* deck = main->getDeckPanel (d))
                        deck->jogDisplay.setBackgroundMedia (juce::File (media));
        }
        juce::Timer::callAfterDelay (3000, [window, target, quit] {
            if (window != nullptr)
                if (auto* content = window->getContentComponent())
                    savePicture (*content, target);
            quit();
        });
    }

    if (commandLine.hasValue (switches::snapshotSet))
    {
        armed = true;
        const juce::File target (commandLine.value (switches::snapshotSet));
        sizeContent (windowIn, commandLine.captureSize ({1400, 920}));
        const bool empty = commandLine.has (switches::empty);
        // Two waits follow each other: 3.5 seconds until the main component and its library are
        // up, then 2.2 seconds for the page laid over them.
        juce::Timer::callAfterDelay (3500, [window, target, quit, empty] {
            auto* main = mainOf (window);
            if (main == nullptr || main->getLibraryService() == nullptr)
                return quit();
            auto page = std::make_unique<SetCreatorPanel> (*main->getLibraryService());
            if (! empty)
                page->generate();
            captureLaidOverPage (window, std::move (page), *main, 2200, target, quit);
        });
    }

    if (commandLine.hasValue (switches::snapshotLayout))
    {
        // The window keeps the size the screen gave it, or takes the size asked for as a whole.
        armed = true;
        const juce::File folder (commandLine.value (switches::snapshotLayout));
        // Here the size is that of the whole window with its borders, whereas sizeContent gives it
        // to the content alone. Without the switch the window is left as it is.
        if (commandLine.hasValue (switches::size))
        {
            const auto size = commandLine.captureSize ({ windowIn.getWidth(), windowIn.getHeight() });
            windowIn.setResizeLimits (1, 1, 100000, 100000);
            windowIn.setBounds (0, 0, size.x, size.y);
        }
        folder.createDirectory();
        // Step 0 starts the chain; each step starts the next, and quit is called when all six are
        // done or the window has gone.
        juce::Timer::callAfterDelay (3000, [window, folder, quit] { captureLayouts (window, folder, 0, quit); });
    }

    if (commandLine.hasValue (switches::snapshotSettings))
    {
        armed = true;
        const juce::File target (commandLine.value (switches::snapshotSettings));
        const int page = commandLine.settingsPage();
        sizeContent (windowIn, {1100, 820});
        juce::Timer::callAfterDelay (3000, [window, target, quit, page] {
            auto* content = window != nullptr ? window->getContentComponent() : nullptr;
            if (content == nullptr)
                return quit();
            // The page needs no library, so a shorter wait is enough; it covers whatever content
            // the window has, not only a MainComponent.
            captureLaidOverPage (window, std::make_unique<SettingsPanel> (0, nullptr, nullptr, page, 4, std::make_unique<InstallPanel>()), *content, 600, target, quit);
        });
    }
    // False means that no snapshot switch had a value; then no timer was started and quit will not
    // be called from here.
    return armed;
}
} // namespace capture
