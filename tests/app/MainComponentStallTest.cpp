// The window as a user meets it, with the stall watchdog the main component runs: what a user
// does most must never hold the message thread long enough for it to warn.

#include "app/AutoMixPrompt.h"
#include "app/UiStallWatchdog.h"
#include "analysis/AnalysisEngine.h"
#include "automix/AutoMixEngine.h"
#include "library/LibraryService.h"
#include "look/Localization.h"
#include "tests/app/AutoMixCard.h"
#include "tests/app/MainRig.h"
#include "tests/automix/SetTrackFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MessageThreadHold.h"
#include "ui/settings/SettingsPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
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

// OpenGL on, as by default (without a GPU, as under Xvfb, the window then draws in software,
// as a user's machine without one does): the settings window opened on its About page (the
// licence texts lie beside the test as beside the program), the language changed there and
// back, and the automatic DJ mixing two tracks with their stems. The sound card plays in step
// with the DJ, so the incoming track's stems are always back from the cache when a mix starts.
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
    // What this test watches begins here: not the window's start, where the OpenGL context
    // shows what it is and the window goes back to the software renderer, nor the switch to
    // the test's sound card, which closes alsa's null device (played flat out, it can hold
    // the message thread for a second and more on a busy machine).
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.contains ("Renderer: nativ (OpenGL nur als Software-Rasterizer)"); }, 60000))
        << "drawn in software";
    AutoMixCard card (rig.main());
    ASSERT_TRUE (card.isOpen());
    MessageThreadHold hold;
    const int stallsAtStart = log.count ("Message-Thread blockiert");
    if (stallsAtStart > 0)
        std::cout << "the start stalled the window " << stallsAtStart << " time(s)\n";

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
    // The scan's end reaches the message thread before or after the library thread queues the
    // new tracks' analysis: each track is waited for by its analysis, logged once it is stored.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        auto* analysis = library.getAnalysisEngine();
        return log.count ("Analyse: Track ") >= 4 && analysis != nullptr && analysis->getPendingJobCount() == 0;
    }, 300000)) << log.lines().joinIntoString ("\n");

    // What this test holds the window to starts here: the settings in two languages and the
    // mix. Stalls while the tracks were imported and analysed are told, not counted.
    const int stallsBefore = log.count ("Message-Thread blockiert");
    if (stallsBefore > stallsAtStart)
        std::cout << "the import stalled the window " << (stallsBefore - stallsAtStart) << " time(s)\n";
    // The watchdog goes by the wall clock, which on a machine busy with other processes also
    // counts the turns the message thread waited for a processor. What the program holds the
    // thread for is measured beside it, and that is what must stay below a stall.
    hold.reset();

    rig.main().openSettingsWindow (15);
    pumpMessages (500);
    for (const auto lang : { i18n::Lang::ja, i18n::Lang::de })
    {
        auto* panel = openPanel (rig.main());
        ASSERT_NE (panel, nullptr);
        panel->languageBox.setSelectedId (languageItem (lang));
        ASSERT_TRUE (pumpMessagesUntil ([lang] { return i18n::Localization::get().current == lang; }));
        runPostedMessages(); // the windows built again in the new language
        pumpMessages (1000);
    }
    delete rig.main().getSettingsWindow();

    auto& mix = *rig.main().getAutoMix();
    mix.setRandomSeed (1);
    rig.main().autoMixPromptAnswered (1, {});
    // Whether a transition blends stems the DJ decides from the music where it starts; the
    // set goes on until one does. With the stems always ready and the choices seeded, which
    // one that is never changes from run to run.
    bool mixing = false, stems = false, mixedWithStems = false;
    int mixes = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const double playedBefore = card.playedSeconds();
    ASSERT_TRUE (card.runUntil ([&] {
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
    std::cout << mixes << " transitions, " << card.playedSeconds() - playedBefore << " s of audio in "
              << (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0 << " s\n";
    mix.setEnabled (false);
    EXPECT_TRUE (mixedWithStems) << log.lines().joinIntoString ("\n");
    pumpMessages (2 * UiStallWatchdog::checkEveryMs);

    const int stalls = log.count ("Message-Thread blockiert") - stallsBefore;
    std::cout << "the message thread was held " << hold.longestMs() << " ms at most, " << hold.longestWallMs()
              << " ms by the wall clock; the watchdog warned " << stalls << " time(s)\n";
    EXPECT_LE (hold.longestMs(), (double) UiStallWatchdog::stallAfterMs) << log.lines().joinIntoString ("\n");
    window.clearContentComponent();
}
