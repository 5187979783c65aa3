// Session persistence: deck files, mixer, FX units, the waveform window, the window state and
// the library layout in the settings file, autosaved when they change.
#include "app/MainComponent.h"

#include "app/CommandLine.h"
#include "audio/AudioEngine.h"
#include "core/FileReach.h"
#include "library/LibraryService.h"
#include "look/SettingsFile.h"
#include "look/ThemeManager.h"
#include "ui/deck/WaveformView.h"
#include "ui/mixer/FxRackPanel.h"


namespace
{
juce::String deckFileKey (int deck) { return "session.deck" + juce::String (deck) + ".file"; }
// The device the deck's file lay on when it was last seen: what tells the empty mount point
// of a drive that is away from the folder a file was deleted from.
juce::String deckDeviceKey (int deck) { return "session.deck" + juce::String (deck) + ".device"; }

std::optional<std::uint64_t> storedDevice (juce::PropertiesFile& settings, int deck, const juce::File& file)
{
    const auto value = settings.getValue (deckDeviceKey (deck));
    if (settings.getValue (deckFileKey (deck)) != file.getFullPathName() || value.isEmpty() || ! value.containsOnly ("0123456789"))
        return {};
    return (std::uint64_t) value.getLargeIntValue();
}

// A file that is not there may come back only where its folder cannot be looked into now: a
// drive not mounted, a share away, the empty mount point of a drive. From a folder that is
// there it was deleted or moved.
bool mayComeBack (const juce::File& file, std::optional<std::uint64_t> device)
{
    return file.existsAsFile() || filereach::folderAway (file, device);
}

juce::String windowStateOf (const juce::Component& component)
{
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (component.getTopLevelComponent()))
        return window->getWindowStateAsString();
    return {};
}
} // namespace

void MainComponent::saveSession()
{
    auto* file = settings();
    if (file == nullptr || audioEngine == nullptr)
        return;
    auto& engine = *audioEngine;

    for (int d = 0; d < 4; ++d)
    {
        // Until the stored files were asked back (a library that failed to open, a quit during
        // the start), while the load asked for has not reached the deck, and while a deck
        // still loads one, the stored file is the truth, not the deck.
        auto& deck = engine.getDeck (d);
        if (! sessionRestored || deck.getState() == Deck::State::Loading)
            continue;
        if (restoreAskedAtLoad[(size_t) d] >= 0)
        {
            if (deck.getLoadGeneration() == restoreAskedAtLoad[(size_t) d])
                continue;
            restoreAskedAtLoad[(size_t) d] = -1;
        }
        // A file on a drive that is not mounted stays the deck's: it loads again at the next
        // start with the drive back, as a plug-in on such a drive stays in its slot.
        const auto track = deck.getLoadedTrack();
        const auto& asked = deck.getRequestedFile();
        const auto kept = track != nullptr ? track->file
                                           : (deck.getState() == Deck::State::LoadFailed && ! asked.existsAsFile() ? asked : juce::File());
        auto device = filereach::deviceOf (kept);
        if (! device.has_value())
            device = storedDevice (*file, d, kept);
        if (kept != juce::File() && mayComeBack (kept, device))
        {
            file->setValue (deckFileKey (d), kept.getFullPathName());
            if (device.has_value())
                file->setValue (deckDeviceKey (d), juce::String ((juce::int64) *device));
            else
                file->removeValue (deckDeviceKey (d));
        }
        else
        {
            file->removeValue (deckFileKey (d));
            file->removeValue (deckDeviceKey (d));
        }
    }

    file->setValue ("stripWindowSeconds", WaveformView::sharedWindowSeconds.load());
    file->setValue ("stripFullTrack", WaveformView::sharedFullTrack.load());

    file->setValue ("mixerXfCurve", engine.crossfaderCurve.load());
    for (int d = 0; d < 4; ++d)
        file->setValue ("mixerXfAssign" + juce::String (d), engine.crossfaderAssign[d].load());

    for (int d = 0; d < 4; ++d)
    {
        const auto& strip = engine.getChannelStrip (d);
        const auto prefix = "mixerBand" + juce::String (d);
        file->setValue (prefix + ".high", strip.highOn.load());
        file->setValue (prefix + ".mid", strip.midOn.load());
        file->setValue (prefix + ".low", strip.lowOn.load());
        file->setValue (prefix + ".filter", strip.filterOn.load());
    }

    for (int i = 0; i < 5; ++i)
    {
        const auto& unit = engine.fxUnits[i];
        const auto prefix = "fx" + juce::String (i);
        file->setValue (prefix + ".type", unit.type.load());
        file->setValue (prefix + ".on", unit.enabled.load());
        file->setValue (prefix + ".p1", (double) unit.param1.load());
        file->setValue (prefix + ".p2", (double) unit.param2.load());
        file->setValue (prefix + ".mix", (double) unit.mix.load());
    }
}

void MainComponent::restoreSession()
{
    // A quit during the start drops the loads still queued: the stored files stay as they are.
    auto* file = settings();
    if (file == nullptr || libraryService == nullptr || audioEngine == nullptr || shutdownStarted.load())
        return;
    sessionRestored = true;
    for (int d = 0; d < 4; ++d)
    {
        // A file whose folder cannot be reached is asked for as well: the deck then shows it
        // as missing, and the session keeps it.
        const auto path = file->getValue (deckFileKey (d));
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! mayComeBack (juce::File (path), storedDevice (*file, d, juce::File (path))))
            continue;
        restoreAskedAtLoad[(size_t) d] = audioEngine->getDeck (d).getLoadGeneration();
        libraryService->loadIntoDeck (d, juce::File (path));
    }
}

void MainComponent::storeSessionAndPlugins()
{
    saveSession();
    for (auto& rack : fxRacks)
        if (rack != nullptr)
            rack->savePluginToSettings (settings());
}

juce::String MainComponent::sessionSignature() const
{
    auto& engine = *audioEngine;
    juce::String s;
    for (int d = 0; d < 4; ++d)
    {
        const auto track = engine.getDeck (d).getLoadedTrack();
        s << (track != nullptr ? track->file.getFullPathName() : juce::String()) << "|";
    }
    s << deckViewCount << "|" << juce::String (WaveformView::sharedWindowSeconds.load(), 2) << "|"
      << (WaveformView::sharedFullTrack.load() ? 1 : 0) << "|" << engine.crossfaderCurve.load();
    for (int d = 0; d < 4; ++d)
    {
        const auto& strip = engine.getChannelStrip (d);
        s << "|" << engine.crossfaderAssign[d].load() << (strip.highOn.load() ? "H" : "-") << (strip.midOn.load() ? "M" : "-")
          << (strip.lowOn.load() ? "L" : "-") << (strip.filterOn.load() ? "C" : "-");
    }
    for (const auto& unit : engine.fxUnits)
        s << "|" << unit.type.load() << (unit.enabled.load() ? "+" : "-") << juce::String (unit.param1.load(), 3)
          << juce::String (unit.param2.load(), 3) << juce::String (unit.mix.load(), 3);
    s << "|" << windowStateOf (*this);
    return s;
}

void MainComponent::autosaveSessionIfChanged()
{
    auto* file = settings();
    if (file == nullptr || audioEngine == nullptr || ! autosaveArmed || CommandLine::current().hasValue (switches::snapshot))
        return;

    auto signature = sessionSignature();
    if (signature == autosaveSignature)
        return;
    autosaveSignature = std::move (signature);

    saveSession();
    storeWindowState();
    settingsfile::saveIfNeeded (*file);
}

void MainComponent::storeWindowState()
{
    if (auto* file = settings())
        if (const auto windowState = windowStateOf (*this); windowState.isNotEmpty())
            file->setValue ("windowState", windowState);
}

void MainComponent::saveLibraryLayout()
{
    if (auto* file = settings())
    {
        file->setValue ("libraryHeight", libraryHeight);
        file->setValue ("libraryCollapsed", libraryCollapsed);
        settingsfile::saveIfNeeded (*file);
    }
}

void MainComponent::storeCurrentColours()
{
    auto* file = settings();
    if (file == nullptr)
        return;
    const auto xml = ThemeManager::toXml (ThemeManager::current(), "auto");
    file->setValue ("activeColours",
                    xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String());
}

void MainComponent::persistCurrentColours()
{
    storeCurrentColours();
    if (auto* file = settings())
        settingsfile::saveIfNeeded (*file);
}
