// The windows and dialogs the main component opens: settings, the automatic DJ's source,
// news, the visuals studio, and the update check that marks the NEWS button.
#include "app/MainComponent.h"

#include "app/AppInfo.h"
#include "app/NewsWindow.h"
#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "ui/mixer/StatusBar.h"
#include "ui/settings/SettingsPanel.h"
#include "updates/NewsView.h"
#include "updates/UpdateService.h"
#include "updates/Worker.h"
#include "vfx/live/VfxLiveWorkspace.h"
#include "vfx/live/VfxStudioWindow.h"

void MainComponent::openSettingsWindow (int page)
{
    // Opening again always replaces the open dialog.
    if (auto* open = settingsWindow.getComponent())
        delete open;
    settingsWindow = nullptr;

    auto panel = std::make_unique<SettingsPanel> (themeIndex, &audioEngine->deviceManager, midiMapper.get(), page, deckViewCount);
    panel->factoryDefaults = factoryDefaults.get();
    panel->onDeckViewChanged = [safe = juce::Component::SafePointer<MainComponent> (this)] (int count) {
        if (safe != nullptr)
            safe->setDeckViewCount (count, true);
    };

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (panel.release());
    options.dialogTitle = i18n::Localization::get().translate ("Einstellungen");
    options.dialogBackgroundColour = tokens::backgroundPanel;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = true;
    settingsWindow = options.launchAsync();
}

void MainComponent::promptAutoMixSource()
{
    // Until the source dialog exists, the whole library is the source.
    if (autoMix == nullptr || statusBar == nullptr)
        return;
    autoMix->setSource (0, {});
    autoMix->setEnabled (true);
}

void MainComponent::showNews()
{
    if (newsWindow != nullptr)
    {
        newsWindow->toFront (true);
        return;
    }
    auto window = std::make_unique<NewsWindow>();
    window->onClose = [safe = juce::Component::SafePointer<MainComponent> (this)] {
        // Never deleted inside its own button callback.
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->newsWindow.reset();
        });
    };
    window->setContentOwned (new kavro::updates::NewsView (appinfo::version), false);
    window->setResizable (true, true);
    window->setResizeLimits (560, 420, 1400, 1600);
    window->centreWithSize (760, 620);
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
    window->onClose = [safe = juce::Component::SafePointer<MainComponent> (this)] {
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
    window->centreWithSize (1320, 840);
    window->setVisible (true);
    vfxStudioWindow = std::move (window);
}

void MainComponent::startStartupUpdateCheck()
{
    // The worker cancels the request when it is replaced or deleted and never waits for it.
    updateCheck = std::make_unique<kavro::updates::Worker> (
        "Update check", [safe = juce::Component::SafePointer<MainComponent> (this)] (https::CancelToken& token) {
            const auto info = kavro::updates::UpdateService::checkForUpdate (appinfo::version, &token);
            if (token.isCancelled() || ! info.versionFound || ! info.updateAvailable)
                return;
            juce::MessageManager::callAsync ([safe, info] {
                if (safe != nullptr && safe->statusBar != nullptr)
                    safe->statusBar->setUpdateAvailable (true, info.version);
            });
        });
    updateCheck->start();
}
