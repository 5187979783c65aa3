// How audio reaches the deck panel by drag and drop, how the panel switches between its
// DECK, PAD and STEMS views and remembers the choice, how it takes its settings, and how
// the jog wheel gets a background picture or GIF from a file or the GIF search.

#include "ui/deck/DeckPanel.h"

#include "core/FolderListing.h"
#include "core/SafeNumber.h"
#include "gif/KlipyGifBrowser.h"
#include "look/SettingsFile.h"
#include "look/Tokens.h"
#include "ui/deck/DeckPanelText.h"
#include "look/WindowPlacement.h"

using deckpaneltext::tr;

namespace
{
/** The file a path names, only for an absolute path: a relative one would resolve against
    whatever folder the program happens to run in. */
juce::File absoluteFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File firstSupported (const juce::StringArray& paths, bool dropped)
{
    for (const auto& f : folderlisting::droppedFiles (paths, dropped))
        if (DeckPanel::isSupportedAudioFile (f))
            return f;
    return {};
}

juce::String key (const char* name, int deckIndex) { return name + juce::String (deckIndex); }
} // namespace

//==============================================================================
bool DeckPanel::isSupportedAudioFile (const juce::File& file)
{
    return file != juce::File() && file.existsAsFile() && LibraryService::isAudioFile (file);
}

bool DeckPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return firstSupported (files, false) != juce::File();
}

void DeckPanel::filesDropped (const juce::StringArray& files, int, int)
{
    dropHighlight = false;
    repaint();
    if (const auto f = firstSupported (files, true); f != juce::File())
        library.loadIntoDeck (deckIndex, f);
}

bool DeckPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return isSupportedAudioFile (absoluteFile (details.description.toString()));
}

void DeckPanel::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void DeckPanel::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void DeckPanel::itemDropped (const SourceDetails& details)
{
    dropHighlight = false;
    repaint();
    if (const auto f = absoluteFile (details.description.toString()); isSupportedAudioFile (f))
        library.loadIntoDeck (deckIndex, f);
}

//==============================================================================
void DeckPanel::setDeckMode (int mode, bool store)
{
    deckMode = juce::jlimit (0, 2, mode);
    for (int i = 0; i < 3; ++i)
        modeButtons[i].setToggleState (i == deckMode, juce::dontSendNotification);
    if (stemView != nullptr)
        stemView->setActive (deckMode == 2);
    if (store && settings != nullptr)
    {
        settings->setValue (key ("deckMode", deckIndex), deckMode);
        settingsfile::saveIfNeeded (*settings);
    }
    resized();
    repaint();
}

void DeckPanel::setStemMonitorMode (bool on)
{
    if (stemView != nullptr)
        stemView->monitorMode = on;
}

void DeckPanel::attachSettings (juce::PropertiesFile* file)
{
    settings = file;
    if (padView != nullptr)
        padView->loadState (file);
    if (stemView != nullptr)
        stemView->loadState (file);

    if (file == nullptr)
    {
        setDeckMode (deckMode, false);
        return;
    }

    setDeckMode (safenumber::intValue (*file, key ("deckMode", deckIndex), 0), false);
    // A stored background that is gone is ignored; its key stays.
    if (const auto background = absoluteFile (file->getValue (key ("jogBg", deckIndex))); background.existsAsFile())
        jogDisplay.setBackgroundMedia (background);
}

//==============================================================================
void DeckPanel::setJogBackground (const juce::File& file)
{
    jogDisplay.setBackgroundMedia (file);
    if (settings != nullptr)
    {
        settings->setValue (key ("jogBg", deckIndex), file.getFullPathName());
        settingsfile::saveIfNeeded (*settings);
    }
}

void DeckPanel::chooseJogBackground()
{
    launchFileChooser (tr ("Jogwheel-Hintergrund wählen (GIF / PNG / JPG)"), "*.gif;*.png;*.jpg;*.jpeg",
                       [safe = juce::Component::SafePointer<DeckPanel> (this)] (const juce::File& picked) {
        if (safe != nullptr && picked.existsAsFile())
            safe->setJogBackground (picked);
    });
}

juce::File DeckPanel::gifCacheFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("KavroPro")
        .getChildFile ("JogGifCache");
}

juce::String DeckPanel::klipyApiKey() const
{
    return settings != nullptr ? settings->getValue ("klipyApiKey").trim() : juce::String();
}

void DeckPanel::pickedGif (const juce::File& file)
{
    // Only a download into the cache folder is taken, never a path from elsewhere.
    if (file.isAChildOf (gifCacheFolder()) && ! file.isSymbolicLink() && file.existsAsFile())
        setJogBackground (file);
}

void DeckPanel::openKlipySearch()
{
    if (auto* open = gifDialog.getComponent())
    {
        open->toFront (true);
        return;
    }

    const auto apiKey = klipyApiKey();
    if (apiKey.isEmpty())
        return;

    const auto cache = gifCacheFolder();
    cache.createDirectory();

    auto browser = std::make_unique<KlipyGifBrowser> (apiKey, cache);
    const auto safe = juce::Component::SafePointer<DeckPanel> (this);
    browser->onPicked = [safe] (juce::File file) {
        if (safe != nullptr)
            safe->pickedGif (file);
    };
    browser->onClose = [safe] {
        if (safe == nullptr)
            return;
        auto window = juce::Component::SafePointer<juce::Component> (safe->gifDialog.getComponent());
        safe->gifDialog = nullptr;
        // The browser calls this from its own code: the window (and the browser in it) is
        // deleted once that call has returned.
        juce::MessageManager::callAsync ([window] { delete window.getComponent(); });
    };

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (browser.release());
    options.dialogTitle = tr ("GIF suchen (KLIPY) — Deck ") + juce::String (deckIndex + 1);
    options.dialogBackgroundColour = tokens::backgroundPanel;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;

    auto* dialog = launchDialog (options);
    gifDialog = dialog;
    if (auto* window = dynamic_cast<juce::DialogWindow*> (dialog))
    {
        window->setResizeLimits (460, 400, 1100, 1200);
        windowplacement::fitToScreen (*window);
    }
}
