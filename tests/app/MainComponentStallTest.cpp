// The window as a user meets it, with the stall watchdog the main component runs: what a user
// does most must never hold the message thread long enough for it to warn.

#include "app/AutoMixPrompt.h"
#include "app/UiStallWatchdog.h"
#include "analysis/AnalysisEngine.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "look/Localization.h"
#include "tests/app/MainRig.h"
#include "tests/automix/SetTrackFile.h"
#include "tests/support/LogCapture.h"
#include "ui/settings/SettingsPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
int languageItem (i18n::Lang lang)
{
    const auto& languages = i18n::Localization::all();
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i].id == lang)
            return (int) i + 1;
    return 0;
}

SettingsPanel* openPanel (MainComponent& main)
{
    auto* window = main.getSettingsWindow();
    return window != nullptr ? dynamic_cast<SettingsPanel*> (window->getContentComponent()) : nullptr;
}
} // namespace

// OpenGL on, as by default: the settings window opened on its About page (the licence texts
// lie beside the test as beside the program), the language changed there and back, and the
// automatic DJ mixing two tracks with their stems.
TEST (MainComponentWindows, SettingsLanguageAndAMixWithStemsNeverStallTheWindow)
{
    LogCapture log;
    MainRig rig ([] (juce::PropertiesFile& f) {
        f.setValue ("gpuAcceleration", true);
        f.setValue ("automixBlendMode", 2); // stems where they are there
    });
    juce::DocumentWindow window ("Kavro Pro", juce::Colours::black, 0);
    window.setContentNonOwned (&rig.main(), true);
    window.setVisible (true);
    ASSERT_TRUE (rig.waitForLibrary());

    const auto folder = rig.home.get().getChildFile ("Set");
    ASSERT_TRUE (folder.createDirectory());
    // Made beside the message thread, which the watchdog watches from the start.
    std::atomic<bool> written { false };
    std::thread writer ([&] {
        for (int i = 0; i < 4; ++i)
            settrack::write (folder, i, true);
        written = true;
    });
    const bool made = pumpMessagesUntil ([&] { return written.load(); }, 120000);
    writer.join();
    ASSERT_TRUE (made);
    auto& library = *rig.main().getLibraryService();
    bool scanned = false;
    library.scanFolder (folder, [&scanned] (LibraryService::ScanProgress p) { scanned = scanned || p.finished; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scanned; }, 60000));
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        auto* analysis = library.getAnalysisEngine();
        return analysis != nullptr && analysis->getPendingJobCount() == 0;
    }, 300000));

    rig.main().openSettingsWindow (15);
    pumpMessages (500);
    for (const auto lang : { i18n::Lang::ja, i18n::Lang::de })
    {
        auto* panel = openPanel (rig.main());
        ASSERT_NE (panel, nullptr);
        panel->languageBox.setSelectedId (languageItem (lang));
        ASSERT_TRUE (pumpMessagesUntil ([lang] { return i18n::Localization::get().current == lang; }));
        pumpMessages (1000);
    }
    delete rig.main().getSettingsWindow();

    auto& mix = *rig.main().getAutoMix();
    rig.main().autoMixPromptAnswered (1, {});
    // The sound card plays as fast as it is fed, so a mix can start before the incoming
    // track's stems are back from the cache: the set goes on until one mix had them.
    bool mixing = false, stems = false, mixedWithStems = false;
    int mixes = 0;
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        const bool now = mix.getState() == AutoMixEngine::Mixing;
        stems = stems || (now && mix.transitionUsesStems);
        if (mixing && ! now)
        {
            ++mixes;
            mixedWithStems = mixedWithStems || stems;
            stems = false;
        }
        mixing = now;
        return mixedWithStems || mixes >= 4;
    }, 300000)) << log.lines().joinIntoString ("\n");
    mix.setEnabled (false);
    EXPECT_TRUE (mixedWithStems);
    pumpMessages (2 * UiStallWatchdog::checkEveryMs);

    EXPECT_EQ (log.count ("Message-Thread blockiert"), 0) << log.lines().joinIntoString ("\n");
    window.clearContentComponent();
}
