#include "tests/updates/UpdatesTestSupport.h"
#include "tests/support/ZipWriter.h"
#include "updates/NewsContent.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

ServerOverride::ServerOverride (const juce::String& address)
{
    previous = juce::SystemStats::getEnvironmentVariable ("KAVRO_UPDATE_SERVER", {});
    setenv ("KAVRO_UPDATE_SERVER", address.toRawUTF8(), 1);
}

ServerOverride::~ServerOverride()
{
    if (previous.isEmpty())
        unsetenv ("KAVRO_UPDATE_SERVER");
    else
        setenv ("KAVRO_UPDATE_SERVER", previous.toRawUTF8(), 1);
}

void UpdateServer::announce (const juce::String& version, const juce::MemoryBlock& archive, HttpsStub::Mode mode, juce::int64 bytes)
{
    HttpsStub::Route route;
    route.body = archive;
    route.mode = mode;
    route.bytes = bytes;
    stub.serve ("/archive.zip", route);
    stub.serve ("/update.json", "{\"version\": \"" + version + "\", \"platforms\": {\"linux\": {\"url\": \"" + stub.url ("archive.zip")
                                    + "\", \"sha256\": \"" + sha256Of (archive) + "\"}}}");
}

juce::MemoryBlock releaseArchive (const juce::String& version)
{
    ZipWriter::Options exe;
    exe.unixMode = 0100755;
    return ZipWriter()
        .addFolder ("KavroPro/")
        .add ("KavroPro/.kavro-release", version)
        .add ("KavroPro/kavro", "#!/bin/sh\necho " + version + " > \"$KAVRO_TEST_MARKER\"\n", exe)
        .add ("KavroPro/data.txt", "data of " + version)
        .bytes();
}

juce::String sha256Of (const juce::MemoryBlock& data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256 (digest, (const unsigned char*) data.getData(), data.getSize());
    return juce::String::toHexString (digest, (int) sizeof (digest), 0);
}

kavro::updates::UpdateInfo infoFor (const juce::String& version, const juce::String& url, const juce::MemoryBlock& archive)
{
    kavro::updates::UpdateInfo info;
    info.versionFound = info.updateAvailable = true;
    info.version = version;
    info.url = url;
    info.sha256 = sha256Of (archive);
    return info;
}

SleepingProcess::SleepingProcess()
{
    char sleep[] = "sleep", forever[] = "600";
    char* argv[] = { sleep, forever, nullptr };
    pid_t child = 0;
    EXPECT_EQ (posix_spawnp (&child, "sleep", nullptr, nullptr, argv, environ), 0);
    pid = (int) child;
}

void SleepingProcess::end()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGKILL);
    int status = 0;
    ::waitpid (pid, &status, 0);
    pid = 0;
}

TestPictureDecoder::TestPictureDecoder() : previous (kavro::updates::NewsContent::pictureDecoder)
{
    kavro::updates::NewsContent::pictureDecoder = [] (const void* data, std::size_t size) { return juce::ImageFileFormat::loadFrom (data, size); };
}

TestPictureDecoder::~TestPictureDecoder() { kavro::updates::NewsContent::pictureDecoder = previous; }

juce::MemoryBlock pngBytes (int width, int height, juce::Colour colour, juce::Colour to)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        if (to.isTransparent())
            g.fillAll (colour);
        else
        {
            g.setGradientFill (juce::ColourGradient (colour, 0, 0, to, (float) width, (float) height, false));
            g.fillAll();
        }
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::StringArray treeOf (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        names.add (entry.getFile().getRelativePathFrom (folder) + (entry.isDirectory() ? "/" : " " + juce::String (entry.getFileSize())));
    names.sort (false);
    return names;
}
