// The windows and dialogs the main component opens: settings with the design changes it
// carries out and the settings import, the automatic DJ's source, news, the visuals studio,
// and the update check that marks the NEWS button.
#include "app/MainComponent.h"

#include "app/AppInfo.h"
#include "app/AutoMixPrompt.h"
#include "app/InstallPanel.h"
#include "app/NewsWindow.h"
#include "app/StartUp.h"
#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "automix/AutoMixEngine.h"
#include "core/SafeNumber.h"
#include "library/LibraryService.h"
#include "look/GeneralOptions.h"
#include "look/Localization.h"
#include "look/OptionIO.h"
#include "look/OptionStores.h"
#include "look/SettingsFile.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/WindowPlacement.h"
#include "ui/mixer/StatusBar.h"
#include "ui/settings/SettingsPanel.h"
#include "updates/NewsView.h"
#include "updates/UpdateService.h"
#include "updates/Worker.h"
#include "vfx/live/VfxLiveWorkspace.h"
#include "vfx/live/VfxStudioWindow.h"
#include "ui/picker/FolderPicker.h"

#include <algorithm>

namespace
{
using Safe = juce::Component::SafePointer<MainComponent>;

juce::String tr (const char* text) { return i18n::Localization::get().translate (juce::String::fromUTF8 (text)); }
} // namespace

std::function<kavro::updates::UpdateInfo (const juce::String&, https::CancelToken*)> MainComponent::updateCheckFunction;

//==============================================================================
// Settings

void MainComponent::openSettingsWindow (int page)
{
    // Opening again always replaces the open dialog, in the place and size it had (left to
    // itself, the new one would centre on the screen, there being no active window any more).
    juce::Rectangle<int> previous;
    if (auto* open = settingsWindow.getComponent())
    {
        previous = open->getBounds();
        delete open;
    }
    settingsWindow = nullptr;

    auto panel = std::make_unique<SettingsPanel> (themeIndex, &audioEngine->deviceManager, midiMapper.get(), page, deckViewCount,
                                                  std::make_unique<InstallPanel>());
    panel->factoryDefaults = factoryDefaults.get();
    const Safe safe (this);
    panel->onDeckViewChanged = [safe] (int count) {
        if (safe != nullptr)
            safe->setDeckViewCount (count, true);
    };
    panel->onThemeSelected = [safe] (int index) {
        if (safe != nullptr)
            safe->applyThemeAndRebuild (index);
    };
    panel->onRenderStyleChanged = [safe] (int style) {
        if (safe != nullptr)
            safe->applyRenderStyleAndRebuild (style);
    };
    panel->onCompactLayoutChanged = [safe] (int mode) {
        if (safe != nullptr)
            safe->applyCompactLayoutAndRebuild (mode);
    };
    panel->onCuratedDesignSelected = [safe] (int index) {
        if (safe != nullptr)
            safe->applyCuratedDesign (index);
    };
    panel->onColoursEdited = [safe] {
        if (safe != nullptr)
            safe->applyLiveThemeChange();
    };
    panel->onThemeReset = [safe] {
        if (safe != nullptr)
            safe->applyThemeAndRebuild (safe->themeIndex);
    };
    panel->onExportSettings = [safe] {
        if (safe != nullptr)
            safe->chooseSettingsExport();
    };
    panel->onImportSettings = [safe] {
        if (safe != nullptr)
            safe->chooseSettingsImport();
    };

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (panel.release());
    options.dialogTitle = tr ("Einstellungen");
    options.dialogBackgroundColour = tokens::backgroundPanel;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = true;
    auto* window = options.create();
    if (! previous.isEmpty())
        window->setBounds (previous);
    else
        windowplacement::centre (*window, window->getWidth(), window->getHeight(), this, windowplacement::Centre::onScreen);
    windowplacement::fitToScreen (*window);
    window->enterModalState (true, nullptr, true);
    settingsWindow = window;
}

void MainComponent::showDesignChange()
{
    lookAndFeel.refreshColours();
    buildUi (false);
    sendLookAndFeelChange();
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
    {
        window->setBackgroundColour (tokens::backgroundPrimary);
        window->repaint();
    }
    // The other open windows (settings, news, visuals) draw with the same look-and-feel, and
    // widgets that copy its colours when told (a combo box's text) keep the old ones until then.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* other = desktop.getComponent (i); other != nullptr && other != getTopLevelComponent())
            other->sendLookAndFeelChange();
}

void MainComponent::applyThemeAndRebuild (int presetIndex)
{
    themeIndex = juce::jlimit (0, ThemeManager::numThemes - 1, presetIndex);
    if (auto* file = settings())
    {
        file->setValue ("themeIndex", themeIndex);
        file->removeValue ("activeColours");
    }
    ThemeManager::applyTheme (themeIndex);
    persistCurrentColours();
    showDesignChange();
}

void MainComponent::applyCuratedDesign (int designIndex)
{
    const auto& design = ThemeManager::curatedDesigns[juce::jlimit (0, ThemeManager::numCuratedDesigns - 1, designIndex)];
    tokens::renderStyle = juce::jlimit (0, 5, design.renderStyle);
    if (auto* file = settings())
    {
        file->setValue ("renderStyle", tokens::renderStyle);
        settingsfile::saveIfNeeded (*file);
    }
    applyThemeAndRebuild (design.presetIndex);
}

void MainComponent::applyRenderStyleAndRebuild (int style)
{
    tokens::renderStyle = juce::jlimit (0, 5, style);
    if (auto* file = settings())
    {
        file->setValue ("renderStyle", tokens::renderStyle);
        settingsfile::saveIfNeeded (*file);
    }
    lookAndFeel.refreshColours();
    buildUi (false);
    sendLookAndFeelChange();
}

void MainComponent::applyCompactLayoutAndRebuild (int mode)
{
    tokens::compactLayoutMode = juce::jlimit (0, 2, mode);
    if (auto* file = settings())
    {
        file->setValue ("compactLayout", tokens::compactLayoutMode);
        settingsfile::saveIfNeeded (*file);
    }
    // Only the geometry changes; the colours stay.
    buildUi (false);
}

void MainComponent::applyLiveThemeChange()
{
    // "themeIndex" stays: the edited colours ride on the stored preset. The file's delayed
    // save writes them: a colour drag ends in an edit every 250 ms, and a synced write of
    // the whole file each time would stall the dialog for as long as the disk takes.
    storeCurrentColours();
    showDesignChange();
}

void MainComponent::chooseSettingsExport()
{
    auto* file = settings();
    if (file == nullptr)
        return;
    settingsfile::saveIfNeeded (*file);
    // The proposed name in the user's language; the tables are the program's, but an override
    // file may hold anything, so it is made a plain file name.
    const auto proposed = juce::File::createLegalFileName (tr ("Kavro-Einstellungen") + ".settings");
    filepicker::saveFile (tr ("Einstellungen exportieren"),
                          juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (proposed),
                          "*.settings", [safe = Safe (this)] (const juce::File& target) {
                              if (safe == nullptr || target == juce::File())
                                  return;
                              if (! safe->exportSettingsTo (target))
                                  safe->showSettingsStatus (tr ("Export fehlgeschlagen."), true);
                          });
}

void MainComponent::chooseSettingsImport()
{
    filepicker::openFile (tr ("Einstellungen importieren"), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "*.settings;*.xml",
                          [safe = Safe (this)] (const juce::File& chosen) {
                              if (safe != nullptr && chosen.existsAsFile())
                                  safe->importSettingsFromFile (chosen);
                          });
}

void MainComponent::showSettingsStatus (const juce::String& text, bool failure)
{
    if (auto* window = settingsWindow.getComponent())
        if (auto* panel = dynamic_cast<SettingsPanel*> (window->getContentComponent()))
        {
            panel->statusLabel.setColour (juce::Label::textColourId, failure ? tokens::accentDanger : tokens::textSecondary);
            panel->statusLabel.setText (text, juce::dontSendNotification);
        }
}

bool MainComponent::exportSettingsTo (const juce::File& target)
{
    auto* file = settings();
    if (file == nullptr || ! settingsfile::saveIfNeeded (*file))
        return false;
    // Through a temporary sibling: a failed copy leaves what stood there.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return file->getFile().copyFileTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}

namespace
{
/** Leaves out of imported settings every plug-in the user's own scan does not know: the list
    of known plug-ins is the user's own, and a rack keeps its imported plug-in only when that
    list knows it (then the next start loads it from where the user's scan found it). Returns
    the names of the plug-ins left out. */
juce::StringArray keepOnlyKnownPlugins (juce::StringPairArray& imported, const juce::PropertiesFile& own, const PluginHost* host)
{
    if (own.containsKey ("knownPlugins"))
        imported.set ("knownPlugins", own.getValue ("knownPlugins"));
    else
        imported.remove (juce::StringRef ("knownPlugins"));

    juce::StringArray leftOut;
    const auto names = imported.getAllKeys();
    for (const auto& name : names)
    {
        if (! name.startsWith ("fx") || ! name.endsWith (".pluginId"))
            continue;
        const auto identifier = imported[name];
        if (identifier.isEmpty() || (host != nullptr && host->knownList.getTypeForIdentifierString (identifier) != nullptr))
            continue;
        const auto rack = name.upToLastOccurrenceOf (".pluginId", false, false);
        for (const char* suffix : { ".pluginId", ".pluginState", ".pluginStateHash" })
        {
            const auto key = rack + suffix;
            imported.remove (juce::StringRef (key));
        }
        // The identifier is the format, the name, then two numbers, each after a "-".
        leftOut.addIfNotAlreadyThere (identifier.fromFirstOccurrenceOf ("-", false, false)
                                          .upToLastOccurrenceOf ("-", false, false)
                                          .upToLastOccurrenceOf ("-", false, false));
    }
    return leftOut;
}
} // namespace

bool MainComponent::importSettingsFromFile (const juce::File& chosen)
{
    auto* file = settings();
    if (file == nullptr)
        return false;

    // Only a settings file of the same kind replaces the live one. It is read through the XML
    // gate into the live properties, which are then written whole: the framework's own reader
    // never sees it (it hangs on some files the gate reads).
    settingsfile::Refused why = settingsfile::Refused::no;
    auto values = settingsfile::read (chosen, &why);
    if (! values)
    {
        if (why == settingsfile::Refused::tooLarge || why == settingsfile::Refused::tooManyValues)
            showSettingsStatus (tr ("Die Datei ist zu groß für eine Einstellungsdatei und wurde nicht importiert."), true);
        return false;
    }
    const auto pluginsLeftOut = keepOnlyKnownPlugins (*values, *file, pluginHost.get());

    settingsfile::saveIfNeeded (*file);
    const auto live = file->getFile();
    if (live.existsAsFile() && ! live.copyFileTo (live.getSiblingFile (live.getFileName() + ".bak")))
        return false;
    if (! settingsfile::replaceAll (*file, *values))
        return false;

    // The design, then every option store through its own clamping loaders.
    themeIndex = juce::jlimit (0, ThemeManager::numThemes - 1, safenumber::intValue (*file, "themeIndex", 0));
    startup::applyStoredLook (file);
    optionstores::loadAll (file);
    applyTransportOptions();
    loadCrossfaderState (*file);
    deckViewCount = safenumber::intValue (*file, "deckView", 2) == 2 ? 2 : 4;

    persistCurrentColours();
    showDesignChange();
    applyGpuAcceleration();
    if (! pluginsLeftOut.isEmpty())
    {
        juce::Logger::writeToLog ("MainComponent: Import ohne unbekannte Plugins: " + pluginsLeftOut.joinIntoString (", "));
        showSettingsStatus (tr ("Nicht übernommen, da nicht in der eigenen Plugin-Liste: ") + pluginsLeftOut.joinIntoString (", "), true);
    }
    return true;
}

//==============================================================================
// Automatic DJ

void MainComponent::promptAutoMixSource()
{
    if (libraryService == nullptr || autoMix == nullptr || statusBar == nullptr)
        return;
    libraryService->listPlaylists ([safe = Safe (this)] (std::vector<LibraryDatabase::PlaylistInfo> playlists) {
        if (safe != nullptr && safe->autoMix != nullptr && safe->statusBar != nullptr)
            safe->showAutoMixPrompt (std::move (playlists));
    });
}

void MainComponent::showAutoMixPrompt (std::vector<LibraryDatabase::PlaylistInfo> playlists)
{
    autoMixPlaylists = std::move (playlists);

    auto* window = new juce::AlertWindow (tr ("AutoMix"),
                                          tr ("Quelle für den Auto-Mix wählen:") + "\n" + tr ("Master BPM: ")
                                              + juce::String (statusBar->getMasterBpm()),
                                          juce::MessageBoxIconType::QuestionIcon);
    window->addComboBox ("src", automixprompt::sourceItems (autoMixPlaylists), tr ("Quelle"));
    window->addComboBox ("dram",
                         { tr ("Aus (klassische Auswahl)"), tr ("Linearer Aufbau"), tr ("Energiewellen"), tr ("Peak-Time"),
                           tr ("Warm-up"), tr ("Harmonische Reise") },
                         tr ("Dramaturgie"));
    window->addComboBox ("variant", { tr ("Sicher"), tr ("Ausgewogen"), tr ("Kreativ") }, tr ("Variante"));
    window->addTextEditor ("bpmMin", automixprompt::tempoText (automixopts::planBpmMin.load()), tr ("BPM min (optional)"));
    window->addTextEditor ("bpmMax", automixprompt::tempoText (automixopts::planBpmMax.load()), tr ("BPM max (optional)"));
    window->getComboBoxComponent ("src")->setSelectedItemIndex (0, juce::dontSendNotification);
    window->getComboBoxComponent ("dram")->setSelectedItemIndex (juce::jlimit (0, 5, automixopts::planDramaturgy.load() + 1),
                                                                 juce::dontSendNotification);
    window->getComboBoxComponent ("variant")->setSelectedItemIndex (juce::jlimit (0, 2, automixopts::planVariant.load()),
                                                                    juce::dontSendNotification);
    window->addButton (tr ("Start"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe = Safe (this), safeWindow] (int result) {
                                 if (safe == nullptr || safeWindow == nullptr)
                                     return;
                                 automixprompt::Fields fields;
                                 fields.source = safeWindow->getComboBoxComponent ("src")->getSelectedItemIndex();
                                 fields.dramaturgy = safeWindow->getComboBoxComponent ("dram")->getSelectedItemIndex();
                                 fields.variant = safeWindow->getComboBoxComponent ("variant")->getSelectedItemIndex();
                                 fields.bpmMin = safeWindow->getTextEditorContents ("bpmMin");
                                 fields.bpmMax = safeWindow->getTextEditorContents ("bpmMax");
                                 safe->autoMixPromptAnswered (result, fields);
                             }),
                             true);
    autoMixPrompt = safeWindow;

    windowplacement::fitToScreen (*window);
}

void MainComponent::autoMixPromptAnswered (int result, const automixprompt::Fields& fields)
{
    if (autoMix == nullptr || statusBar == nullptr)
        return;
    if (result != 1)
    {
        statusBar->setAutoMixActive (false);
        return;
    }
    const auto choice = automixprompt::interpret (fields, autoMixPlaylists);
    autoMix->setPlanOptions (choice.options);
    automixopts::planDramaturgy.exchange (choice.storedDramaturgy);
    automixopts::planVariant.exchange (choice.options.variant);
    automixopts::planBpmMin.exchange (choice.options.bpmMin);
    automixopts::planBpmMax.exchange (choice.options.bpmMax);
    if (auto* file = settings())
        automixopts::saveTo (file);

    if (choice.pickFolder)
        return pickAutoMixFolder();
    autoMix->setSource (choice.playlistId, {});
    autoMix->setEnabled (true);
}

void MainComponent::pickAutoMixFolder()
{
    filepicker::chooseFolder (tr ("Ordner für AutoMix wählen"), juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                              [safe = Safe (this)] (const juce::File& folder) {
                                  if (safe != nullptr)
                                      safe->autoMixFolderChosen (folder);
                              });
}

void MainComponent::autoMixFolderChosen (const juce::File& folder)
{
    if (autoMix == nullptr)
        return;
    if (folder.isDirectory())
    {
        autoMix->setSource (0, folder.getFullPathName());
        autoMix->setEnabled (true);
    }
    else if (statusBar != nullptr)
        statusBar->setAutoMixActive (false);
}

//==============================================================================
// News, visuals studio, update check

void MainComponent::showNews()
{
    if (newsWindow != nullptr)
    {
        newsWindow->toFront (true);
        return;
    }
    auto window = std::make_unique<NewsWindow>();
    window->onClose = [safe = Safe (this)] {
        // Never deleted inside its own button callback.
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->newsWindow.reset();
        });
    };
    window->setContentOwned (new kavro::updates::NewsView (appinfo::version), false);
    window->setResizable (true, true);
    window->setResizeLimits (560, 420, 1400, 1600);
    windowplacement::centre (*window, 760, 620, this, windowplacement::Centre::overWindow);
    window->setVisible (true);
    newsWindow = std::move (window);
}

void MainComponent::showVfxStudio()
{
    if (vfxEngine == nullptr)
        return;
    if (vfxStudioWindow != nullptr)
    {
        vfxStudioWindow->toFront (true);
        return;
    }
    auto window = std::make_unique<vfx::VfxStudioWindow> ("VFX Studio", tokens::backgroundPrimary, juce::DocumentWindow::allButtons);
    window->onClose = [safe = Safe (this)] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->vfxStudioWindow.reset();
        });
    };
    window->setUsingNativeTitleBar (false);
    window->setTitleBarHeight (30);
    window->setContentOwned (new vfx::VfxLiveWorkspace (*vfxEngine), false);
    window->setResizable (true, true);
    window->setResizeLimits (940, 620, 10000, 10000);
    windowplacement::centre (*window, 1320, 840, this, windowplacement::Centre::onScreen);
    window->setVisible (true);
    vfxStudioWindow = std::move (window);
}

void MainComponent::startStartupUpdateCheck()
{
    // Every build checks anew; several checks may run after quick rebuilds, and each answer
    // marks the status bar of its moment. Finished workers are let go here.
    updateChecks.erase (std::remove_if (updateChecks.begin(), updateChecks.end(), [] (const auto& w) { return ! w->isRunning(); }),
                        updateChecks.end());
    auto check = updateCheckFunction;
    if (! check)
        check = [] (const juce::String& version, https::CancelToken* token) {
            return kavro::updates::UpdateService::checkForUpdate (version, token);
        };
    // A worker cancels its request when it is deleted and never waits for it.
    auto worker = std::make_unique<kavro::updates::Worker> ("Update check", [safe = Safe (this), check] (https::CancelToken& token) {
        const auto info = check (appinfo::version, &token);
        if (token.isCancelled() || ! info.versionFound || ! info.updateAvailable)
            return;
        juce::MessageManager::callAsync ([safe, version = info.version] {
            if (safe != nullptr && safe->statusBar != nullptr)
                safe->statusBar->setUpdateAvailable (true, version);
        });
    });
    worker->start();
    updateChecks.push_back (std::move (worker));
}
