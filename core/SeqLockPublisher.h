#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

/** Publishes a small group of values from one writer thread to any number of readers
    without a lock: a sequence counter is odd while the writer is busy and advances by two
    per publication; a reader retries until it has read a whole, even, unchanged version.
*/
template <typename Values>
class SeqLockPublisher
{
    static_assert (std::is_trivially_copyable_v<Values>);

public:
    /** Writes a new version. Only one thread may write. */
    void publish (const Values& v) noexcept
    {
        const auto s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        storeWords (v);
        sequence.store (s + 2, std::memory_order_release);
    }

    /** Reads the latest complete version. Any thread. */
    Values read() const noexcept
    {
        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;
            Values v = loadWords();
            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
                return v;
        }
    }

    /** The sequence counter: odd while a publication is under way. */
    std::uint32_t getSequence() const noexcept { return sequence.load (std::memory_order_acquire); }

private:
    // The payload is stored word by word in relaxed atomics, so that a torn read is a
    // well-defined retry rather than a data race.
    static constexpr std::size_t numWords = (sizeof (Values) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    void storeWords (const Values& v) noexcept
    {
        std::uint64_t w[numWords] {};
        std::memcpy (w, &v, sizeof (Values));
        for (std::size_t i = 0; i < numWords; ++i)
            words[i].store (w[i], std::memory_order_relaxed);
    }

    Values loadWords() const noexcept
    {
        std::uint64_t w[numWords];
        for (std::size_t i = 0; i < numWords; ++i)
            w[i] = words[i].load (std::memory_order_relaxed);
        Values v;
        std::memcpy (&v, w, sizeof (Values));
        return v;
    }

    std::atomic<std::uint32_t> sequence { 0 };
    std::atomic<std::uint64_t> words[numWords] {};
};
