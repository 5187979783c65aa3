#include "tests/support/HeldCard.h"

#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

HeldCard::HeldCard()
{
    const auto fifo = folder.file ("card.raw");
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto asoundrc = "pcm.!default {\n    type file\n    slave.pcm \"null\"\n    file \"" + fifo.getFullPathName() + "\"\n    format \"raw\"\n}\n";
    if (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) == 0 && home.getChildFile (".asoundrc").replaceWithText (asoundrc))
        fd = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    reader = std::thread ([this] {
        std::vector<char> bytes (1 << 16);
        while (! finished.load())
        {
            const auto got = reading.load() && fd >= 0 ? ::read (fd, bytes.data(), bytes.size()) : -1;
            // Empty with nobody writing reads 0; empty with a writer that has nothing yet fails.
            writersGone.store (got == 0);
            if (got > 0)
                taken.fetch_add (got);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
}

HeldCard::~HeldCard()
{
    // Read until the last writer has closed the pipe: a device thread still inside its write
    // (left behind by a close) would otherwise find the pipe gone and end the process with
    // SIGPIPE.
    release();
    for (int waited = 0; waited < 30000 && fd >= 0 && ! writersGone.load(); waited += 5)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    finished.store (true);
    reader.join();
    if (fd >= 0)
        ::close (fd);
}

bool HeldCard::hold()
{
    reading.store (false);
    const int capacity = ::fcntl (fd, F_GETPIPE_SZ);
    for (int waited = 0; waited < 30000; waited += 5)
    {
        int queued = 0;
        if (::ioctl (fd, FIONREAD, &queued) == 0 && queued >= capacity)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}
