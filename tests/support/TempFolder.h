#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

/** A fresh folder under the system temp folder, deleted with everything in it at the end.

    Its name is "kavro-test-" and a random number. KAVRO_TEST_TEMP_WORD, when set, is put into
    every such name ("kavro-test-<word>-<number>"): a test that matches a word, a pattern or a
    count against whole paths instead of the names it made shows up when the suite runs with
    a word such as "bad%_loop cover" (a '/' in it counts as '_'). */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Points HOME (and the XDG folders) at a fresh temporary folder for its lifetime, so the
    settings file, caches and the product folder of a test never touch the real home. */
class TempHome
{
public:
    TempHome();
    ~TempHome();

    const juce::File& get() const noexcept { return home.get(); }

private:
    TempFolder home;
    juce::String oldHome, oldConfig, oldData, oldCache;
};

/** Runs the message loop until the predicate holds or the timeout ends; returns the predicate. */
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 10000);

/** Runs the message loop for a while. */
void pumpMessages (int milliseconds);

/** Returns once every message posted before the call has run: messages run in the order they
    were posted, so it posts one of its own and runs the loop until that one ran. Timers and
    messages posted later by other threads are not waited for. */
void runPostedMessages();
