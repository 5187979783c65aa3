#include "app/CaptureRun.h"

#include "app/InstallPanel.h"
#include "app/MainComponent.h"
#include "setcreator/SetCreatorPanel.h"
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
