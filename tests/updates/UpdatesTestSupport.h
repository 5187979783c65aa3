#pragma once

#include "tests/support/HttpsStub.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "updates/UpdateInfo.h"

#include <juce_graphics/juce_graphics.h>

#include <ostream>

namespace juce
{
// Lists read as their items in test failures.
inline void PrintTo (const StringArray& items, std::ostream* out) { *out << "{ " << items.joinIntoString (" | ") << " }"; }
} // namespace juce

/** Points the program's update server at a stub for its lifetime. */
class ServerOverride
{
public:
    explicit ServerOverride (const juce::String& address);
    ~ServerOverride();

private:
    juce::String previous;
};

/** A stub serving the update server's paths, with the program pointed at it. */
struct UpdateServer
{
    HttpsStub stub;
    ServerOverride use { stub.base() };

    /** Serves "update.json" announcing `version` with the archive at "/archive.zip" (and its checksum). */
    void announce (const juce::String& version, const juce::MemoryBlock& archive, HttpsStub::Mode mode = HttpsStub::Mode::normal, juce::int64 bytes = 0);
};

/** An ordinary release archive: one top folder "KavroPro" with the marker, a program and a file. */
juce::MemoryBlock releaseArchive (const juce::String& version);

/** SHA-256 of bytes as lower-case hex (through sha256sum's equal, libsodium). */
juce::String sha256Of (const juce::MemoryBlock& data);

/** An update check result for an archive at `url`. */
kavro::updates::UpdateInfo infoFor (const juce::String& version, const juce::String& url, const juce::MemoryBlock& archive);

/** A child process that sleeps until end() or the end of the test: a program to wait for. */
struct SleepingProcess
{
    SleepingProcess();
    ~SleepingProcess() { end(); }
    void end();
    int pid = 0;
};

/** For its lifetime, news pictures are decoded by the framework's reader: the program's own
    bounded decoder is the one for pictures from outside, these tests serve their own PNGs. */
struct TestPictureDecoder
{
    TestPictureDecoder();
    ~TestPictureDecoder();
    std::function<juce::Image (const void*, std::size_t)> previous;
};

/** A PNG of one colour, or of a gradient when `to` is given. */
juce::MemoryBlock pngBytes (int width, int height, juce::Colour colour, juce::Colour to = {});


/** Every file and folder below `folder`, relative, sorted, with each file's size. */
juce::StringArray treeOf (const juce::File& folder);
