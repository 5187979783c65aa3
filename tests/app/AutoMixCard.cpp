/*
 * Moves a set on in lockstep between two threads, with blocksToPlay as the hand-over. The message
 * thread advances the clock, stores a block count and wakes the audio thread, which pumps that
 * many blocks and stores 0. step does nothing until it reads that 0, so it does not tick the DJ
 * while blocks are being played.
 */
#include "tests/app/AutoMixCard.h"

#include "audio/AudioEngine.h"
#include "automix/AutoMixEngine.h"
#include "tests/support/TestAudioDevice.h"

#include <cmath>

AutoMixCard::AutoMixCard (MainComponent& component, double sampleRate, int blockSize) : main (component)
{
    device = testdevice::open (main.getAudioEngine()->deviceManager, 2, sampleRate, blockSize);
    if (device == nullptr)
        return;
    device->setRecording (false);
    blockMs = 1000.0 * blockSize / sampleRate;
    auto& mix = *main.getAutoMix();
    mix.useExternalClock ([this] { return clockMs; });
    mix.useLoadProbe ([] { return 0.0; });
    // The clock goes on from the time the engine has seen so far.
    clockMs = nextTickMs = juce::Time::getMillisecondCounterHiRes();
    thread = std::thread ([this] {
        for (;;)
        {
            blocksToPlay.wait (0);
            if (quit.load())
                return;
            for (int n = blocksToPlay.load(); n > 0; --n)
                device->pump();
            blocksToPlay = 0;
        }
    });
}

AutoMixCard::~AutoMixCard()
{
    quit = true;
    blocksToPlay = -1;
    blocksToPlay.notify_one();
    if (thread.joinable())
        thread.join();
}

bool AutoMixCard::waitingForAnswers() const
{
    auto& engine = *main.getAudioEngine();
    for (int d = 0; d < 2; ++d)
        if (engine.getDeck (d).getState() == Deck::State::Loading)
            return true;
    return main.getAutoMix()->isWaitingForAnswers();
}

void AutoMixCard::step()
{
    if (device == nullptr || blocksToPlay.load() != 0 || waitingForAnswers())
        return;
    if (clockMs >= nextTickMs)
    {
        nextTickMs += 1000.0 / 30.0;
        main.getAutoMix()->timerCallback();
        // The tick itself may have asked for something, so the card stands still until the answer
        // is in; nextTickMs has already moved on, so the tick is not repeated.
        if (waitingForAnswers())
            return;
    }
    // Rounded up to whole blocks so that the clock reaches the tick: 512 samples at 48 kHz are
    // 10.67 ms, so 33.33 ms take 4 blocks. At least one, as 0 would mean idle.
    const int blocks = std::max (1, (int) std::ceil ((nextTickMs - clockMs) / blockMs));
    clockMs += blocks * blockMs;
    blocksToPlay = blocks;
    blocksToPlay.notify_one();
}

bool AutoMixCard::runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        step();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}
