// Option change handling: every option store's onChanged writes the store back into the
// settings file and applies the change to the panels or the engine.
#include "app/MainComponent.h"

#include "look/DeckDisplayOptions.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/MixerOptions.h"
#include "look/OptionStores.h"
#include "look/SettingsFile.h"
#include "look/WaveProfile.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/ParallelWaveformStrip.h"
#include "ui/library/LibraryPanel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/settings/SettingsPanel.h"

namespace
{
using Write = void (*) (juce::PropertiesFile*);
using Apply = std::function<void (MainComponent&)>;

// The callback of one store: a global outlives the component, so it holds a safe pointer.
// The values were changed by the caller already; this stores them (the settings file's own
// delayed save writes them) and applies them.
std::function<void()> optionCallback (MainComponent& owner, juce::PropertiesFile* file, Write write, Apply apply)
{
    return [safe = juce::Component::SafePointer<MainComponent> (&owner), file, write, apply = std::move (apply)] {
        if (safe == nullptr)
            return;
        if (file != nullptr)
            write (file);
        if (apply)
            apply (*safe);
    };
}

void repaintIfThere (juce::Component* component)
{
    if (component != nullptr)
        component->repaint();
}
} // namespace

void MainComponent::repaintDeckPanels()
{
    for (auto& panel : deckPanels)
        repaintIfThere (panel.get());
}

void MainComponent::rebuildInLanguage()
{
    buildUi (false);
    resized();
    repaint();
}

void MainComponent::drawSettingsWindowNow()
{
    auto* window = settingsWindow.getComponent();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    window->repaint();
    peer->performAnyPendingRepaintsNow();
    // Asking the display for the pointer waits for its answer, and so sends the picture
    // drawn above to the screen before the main window's rebuild holds the thread.
    juce::ignoreUnused (juce::Desktop::getMousePosition());
}

void MainComponent::installOptionCallbacks()
{
    auto* file = settings();

    i18n::Localization::get().onLanguageChanged = [safe = juce::Component::SafePointer<MainComponent> (this)] {
        if (safe == nullptr)
            return;
        if (auto* f = safe->settings())
        {
            f->setValue ("language", i18n::Localization::toCode (i18n::Localization::get().current));
            settingsfile::saveIfNeeded (*f);
        }
        auto* window = safe->settingsWindow.getComponent();
        if (window == nullptr)
        {
            safe->rebuildInLanguage();
            return;
        }

        // The open settings window, where the language was chosen, comes back first: rebuilt
        // in the new language on the page it showed, and drawn at once. Rebuilding the main
        // window first kept it blank for a second or two, since the whole main window is
        // painted again meanwhile. The settings panel is not replaced inside its own callback.
        const auto* panel = dynamic_cast<SettingsPanel*> (window->getContentComponent());
        const int page = panel != nullptr ? panel->activePage : 0;
        juce::MessageManager::callAsync ([safe, page] {
            if (safe == nullptr)
                return;
            if (safe->settingsWindow != nullptr)
            {
                safe->openSettingsWindow (page);
                safe->drawSettingsWindowNow();
            }
            juce::MessageManager::callAsync ([safe] {
                if (safe != nullptr)
                    safe->rebuildInLanguage();
            });
        });
    };

    for (auto* profile : { &waveprofile::beatmatch, &waveprofile::deck, &waveprofile::deckOverview, &waveprofile::mini })
        profile->onChanged = [safe = juce::Component::SafePointer<MainComponent> (this), file, profile] {
            if (safe == nullptr)
                return;
            if (file != nullptr)
                profile->saveTo (file);
            repaintIfThere (safe->waveformStrip.get());
            safe->repaintDeckPanels();
            // The library's stripes are drawn with the mini profile: render them again.
            if (profile == &waveprofile::mini && safe->libraryPanel != nullptr)
            {
                safe->libraryPanel->stripeCache.clear();
                safe->libraryPanel->stripeLru.clear();
                safe->libraryPanel->repaint();
            }
        };

    const Apply repaintMixer = [] (MainComponent& m) { repaintIfThere (m.mixerPanel.get()); };
    const Apply repaintDecks = [] (MainComponent& m) { m.repaintDeckPanels(); };
    const Apply repaintStrip = [] (MainComponent& m) { repaintIfThere (m.waveformStrip.get()); };
    const Apply repaintStripAndDecks = [] (MainComponent& m) {
        repaintIfThere (m.waveformStrip.get());
        m.repaintDeckPanels();
    };

    meteropts::onChanged = optionCallback (*this, file, meteropts::saveTo, repaintMixer);
    faderknobopts::onChanged = optionCallback (*this, file, optionstores::saveFaderKnobOpts, [] (MainComponent& m) {
        repaintIfThere (m.mixerPanel.get());
        m.repaintDeckPanels();
    });
    mixerknobopts::onChanged = optionCallback (*this, file, optionstores::saveMixerKnobOpts, {});
    padstemsopts::onChanged = optionCallback (*this, file, padstemsopts::saveTo, repaintDecks);
    libraryopts::onChanged = optionCallback (*this, file, optionstores::saveLibraryOpts,
                                             [] (MainComponent& m) { m.positionLibraryOverlay(); });
    automixopts::onChanged = optionCallback (*this, file, automixopts::saveTo, {});
    jogfx::onChanged = optionCallback (*this, file, jogfx::saveTo, repaintDecks);
    deckdispopts::onChanged = optionCallback (*this, file, deckdispopts::saveTo, repaintDecks);
    stemopts::onChanged = optionCallback (*this, file, optionstores::saveStemOpts, {});
    transportopts::onChanged = optionCallback (*this, file, optionstores::saveTransportOpts,
                                               [] (MainComponent& m) { m.applyTransportOptions(); });
    waveopts::onChanged = optionCallback (*this, file, optionstores::saveWaveOpts, {});
    phasealign::onChanged = optionCallback (*this, file, optionstores::savePhaseAlign, repaintStrip);
    zoomopts::onChanged = optionCallback (*this, file, optionstores::saveZoomOpts, {});
    recordopts::onChanged = optionCallback (*this, file, optionstores::saveRecordOpts, {});
    // The deck views read the key from the settings whenever they offer the GIF search.
    gifopts::onChanged = optionCallback (*this, file, optionstores::saveGifOpts, {});
    deckwarn::onChanged = optionCallback (*this, file, optionstores::saveDeckWarn, repaintStripAndDecks);
    syncopts::onChanged = optionCallback (*this, file, optionstores::saveSyncOpts, {});
    ringtext::onChanged = optionCallback (*this, file, ringtext::saveTo, repaintDecks);
}

void MainComponent::installPerformanceCallback()
{
    perfopts::onChanged = optionCallback (*this, settings(), perfopts::saveTo, [] (MainComponent& m) {
        m.applyGpuAcceleration();
        m.buildUi (false);
        m.resized();
        m.repaint();
    });
}

void MainComponent::clearOptionCallbacks()
{
    for (auto* callback : { &perfopts::onChanged, &meteropts::onChanged, &faderknobopts::onChanged, &libraryopts::onChanged,
                            &mixerknobopts::onChanged, &padstemsopts::onChanged, &automixopts::onChanged,
                            &deckdispopts::onChanged, &stemopts::onChanged, &transportopts::onChanged, &waveopts::onChanged,
                            &phasealign::onChanged, &zoomopts::onChanged, &recordopts::onChanged, &gifopts::onChanged })
        *callback = nullptr;
    for (auto* profile : { &waveprofile::beatmatch, &waveprofile::deck, &waveprofile::deckOverview, &waveprofile::mini })
        profile->onChanged = nullptr;
}
