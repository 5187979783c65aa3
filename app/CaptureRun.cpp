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
    auto* raw = page.get();
    host.addAndMakeVisible (raw);
    raw->setBounds (host.getLocalBounds());
    juce::Timer::callAfterDelay (delayMs, [window, owned = std::shared_ptr<juce::Component> (std::move (page)), target, quit] {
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
    window.setResizeLimits (1, 1, 100000, 100000);
    window.setContentComponentSize (size.x, size.y);
    window.centreWithSize (window.getWidth(), window.getHeight());
}

MainComponent* mainOf (const Window& window)
{
    return window != nullptr ? dynamic_cast<MainComponent*> (window->getContentComponent()) : nullptr;
}

// One line per control of every deck on screen and its pad view: its group, its name,
// whether it shows, and its bounds in the main component; then the library's whole rows.
juce::String describeLayout (MainComponent& main)
{
    juce::StringArray lines;
    const auto add = [&] (int d, const char* group, const juce::String& name, juce::Component& c) {
        const auto r = main.getLocalArea (&c, c.getLocalBounds());
        lines.add ("deck " + juce::String (d) + " " + group + " " + name + " " + (c.isShowing() ? "1" : "0") + " " + juce::String (r.getX())
                   + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " + juce::String (r.getHeight()));
    };
    for (int d = 0; d < 4; ++d)
    {
        auto* p = main.getDeckPanel (d);
        if (p == nullptr || ! p->isShowing())
            continue;
        int i = 0;
        for (juce::Component* c : std::initializer_list<juce::Component*> { &p->jumpBack4Button, &p->jumpBackButton, &p->jumpSizeButton,
                                                                             &p->jumpForwardButton, &p->jumpForward4Button, &p->keyLockButton,
                                                                             &p->keyButton, &p->keyShiftButton, &p->syncButton })
            add (d, "row", "jump" + juce::String (i++), *c);
        i = 0;
        for (juce::Component* c : std::initializer_list<juce::Component*> { &p->loopInButton, &p->loopOutButton, &p->loopSizeDownButton,
                                                                             &p->loopSizeButton, &p->loopSizeUpButton, &p->loopActiveButton,
                                                                             &p->loopDoubleButton })
            add (d, "row", "loop" + juce::String (i++), *c);
        for (auto& b : p->autoLoopButtons)
            add (d, "row", "loop" + juce::String (i++), b);
        for (int k = 0; k < 8; ++k)
            add (d, "row", "cue" + juce::String (k), *p->hotcuePads[k]);
        for (int k = 0; k < 3; ++k)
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
    }
    if (auto* library = main.getLibraryPanel())
    {
        const int rowHeight = std::max (1, library->table.getRowHeight());
        lines.add ("library rows " + juce::String (library->table.getViewport()->getMaximumVisibleHeight() / rowHeight));
    }
    return lines.joinIntoString ("\n") + "\n";
}

// The window as it came up, with two and four decks in the deck and the pad view, one after
// the other: a picture and the layout of each, then the quit.
void captureLayouts (Window window, juce::File folder, int step, std::function<void()> quit)
{
    auto* main = mainOf (window);
    if (main == nullptr || step >= 4)
        return quit();
    const int decks = step < 2 ? 2 : 4, view = step % 2;
    main->setDeckViewCount (decks, false);
    for (int d = 0; d < 4; ++d)
        if (auto* panel = main->getDeckPanel (d))
            panel->setDeckMode (view, false);
    juce::Timer::callAfterDelay (900, [window, folder, step, quit, decks, view] {
        auto* shown = mainOf (window);
        if (shown == nullptr)
            return quit();
        const auto name = juce::String (decks) + "-decks-" + (view == 0 ? "deck" : "pad");
        savePicture (*shown, folder.getChildFile (name + ".png"));
        folder.getChildFile (name + ".txt").replaceWithText (describeLayout (*shown));
        captureLayouts (window, folder, step + 1, quit);
    });
}
} // namespace

int mixerView (const juce::String& value)
{
    const auto v = value.trim().toLowerCase();
    return v == "eq" ? 1 : v == "filter" ? 2 : 0;
}

bool savePicture (juce::Component& component, const juce::File& target)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return false;
        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, stream))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool arm (juce::DocumentWindow& windowIn, const CommandLine& commandLine, std::function<void()> quit)
{
    Window window (&windowIn);
    bool armed = false;

    if (commandLine.hasValue (switches::snapshot))
    {
        armed = true;
        const juce::File target (commandLine.value (switches::snapshot));
        sizeContent (windowIn, commandLine.captureSize ({1920, 1080}));
        if (auto* main = mainOf (window))
        {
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
        // The window keeps the size the screen gave it.
        armed = true;
        const juce::File folder (commandLine.value (switches::snapshotLayout));
        folder.createDirectory();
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
            captureLaidOverPage (window, std::make_unique<SettingsPanel> (0, nullptr, nullptr, page, 4, std::make_unique<InstallPanel>()), *content, 600, target, quit);
        });
    }
    return armed;
}
} // namespace capture
