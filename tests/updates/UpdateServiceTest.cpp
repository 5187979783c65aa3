#include "tests/updates/UpdatesTestSupport.h"
#include "updates/UpdateService.h"

#include <gtest/gtest.h>

using kavro::updates::UpdateInfo;
using kavro::updates::UpdateService;

TEST (UpdateService, ChecksTheManifest)
{
    UpdateServer server;
    const juce::String upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    const auto lower = upper.toLowerCase();
    const juce::String linuxEntry = R"("platforms": {"linux": {"url": " https://x/linux.zip ", "sha256": ")" + upper + R"("}, "windows": {"url": "https://x/w.zip"}})";

    struct Case
    {
        juce::String body;
        int status;
        bool available, found;
        juce::String version, url, sha256, error;
    };
    const Case cases[] = {
        { R"({"version": "1.6.10", "url": "https://x/a.zip"})", 200, true, true, "1.6.10", "https://x/a.zip", "", "" },
        { R"({"version": "1.6.1.0", "url": "https://x/a.zip"})", 200, false, true, "1.6.1.0", "https://x/a.zip", "", "" },
        { R"({"version": "1.6", "url": "https://x/a.zip"})", 200, false, true, "1.6", "https://x/a.zip", "", "" },
        { R"({"version": "2.0-beta", "url": "https://x/a.zip"})", 200, true, true, "2.0-beta", "https://x/a.zip", "", "" },
        { R"({"version": "v1.7", "url": "https://x/a.zip"})", 200, false, true, "v1.7", "https://x/a.zip", "", "" },
        { R"({"version": "1.6.123456789012345678901234567890", "url": "https://x/a.zip"})", 200, true, true, "1.6.123456789012345678901234567890", "https://x/a.zip", "", "" },
        { R"({"version": "  1.7.0  ", "notes": " n ", )" + linuxEntry + R"(, "url": "https://x/top.zip", "sha256": "00"})", 200, true, true, "1.7.0", "https://x/linux.zip", lower, "" },
        { R"({"version": "1.7", "platforms": {"linux": {"url": "", "sha256": "11"}}, "url": "https://x/top.zip"})", 200, true, true, "1.7", "https://x/top.zip", "", "" },
        { R"({"version": 1.7, "sha256": ")" + upper + R"(", "url": "https://x/top.zip"})", 200, true, true, "1.7", "https://x/top.zip", lower, "" },
        { R"({"version": "1.8"})", 200, false, true, "1.8", "", "", "" },
        { "not found", 404, false, false, "", "", "", "Update-Server nicht erreichbar (HTTP 404)" },
        { R"({"version": "9.9"})", 500, false, false, "", "", "", "Update-Server nicht erreichbar (HTTP 500)" },
        { "", 200, false, false, "", "", "", "Update-Server nicht erreichbar (HTTP 200)" },
        { "[]", 200, false, false, "", "", "", juce::String::fromUTF8 ("Ungültiges Update-Manifest") },
        { "plain text", 200, false, false, "", "", "", juce::String::fromUTF8 ("Ungültiges Update-Manifest") },
        { juce::String::repeatedString ("[", 100000), 200, false, false, "", "", "", juce::String::fromUTF8 ("Ungültiges Update-Manifest") },
        { "{\"version\": '\"" + juce::String::repeatedString ("[", 100000) + "'}", 200, false, false, "", "", "", juce::String::fromUTF8 ("Ungültiges Update-Manifest") },
        { R"({"version": "1.7", "size": 1e400})", 200, false, false, "", "", "", juce::String::fromUTF8 ("Ungültiges Update-Manifest") },
        { R"({"url": "https://x/a.zip"})", 200, false, false, "", "https://x/a.zip", "", "Manifest ohne Versionsangabe" },
        { R"({"version": "  "})", 200, false, false, "", "", "", "Manifest ohne Versionsangabe" },
    };
    for (auto& c : cases)
    {
        server.stub.serve ("/update.json", c.body, c.status);
        const auto info = UpdateService::checkForUpdate ("1.6.1");
        EXPECT_EQ (info.updateAvailable, c.available) << c.body;
        EXPECT_EQ (info.versionFound, c.found) << c.body;
        EXPECT_EQ (info.version, c.version) << c.body;
        EXPECT_EQ (info.url, c.url) << c.body;
        EXPECT_EQ (info.sha256, c.sha256) << c.body;
        EXPECT_EQ (info.error, c.error) << c.body;
    }
    server.stub.serve ("/update.json", R"({"version": "1.7", "notes": " line\n ", "date": " 2024-05-01 "})");
    const auto info = UpdateService::checkForUpdate ("1.6.1");
    EXPECT_EQ (info.notes, " line\n ");
    EXPECT_EQ (info.date, "2024-05-01");

    // A body that is no UTF-8 is read with U+FFFD in place of the bad bytes.
    HttpsStub::Route cut;
    const std::string cutBody = "{\"version\": \"1.7\", \"notes\": \"a\xe2\x82\", \"date\": \"\xcc\"}";
    cut.body = juce::MemoryBlock (cutBody.data(), cutBody.size());
    server.stub.serve ("/update.json", cut);
    const auto replaced = UpdateService::checkForUpdate ("1.6.1");
    EXPECT_EQ (replaced.version, "1.7");
    EXPECT_EQ (replaced.notes, juce::String::fromUTF8 ("a\xef\xbf\xbd"));
    EXPECT_EQ (replaced.date, juce::String::fromUTF8 ("\xef\xbf\xbd"));

    HttpsStub::Route huge;
    huge.body = juce::MemoryBlock ((size_t) UpdateService::maxManifestBytes + 1, true);
    huge.mode = HttpsStub::Mode::noLength;
    server.stub.serve ("/update.json", huge);
    EXPECT_EQ (UpdateService::checkForUpdate ("1.6.1").error, juce::String::fromUTF8 ("Ungültiges Update-Manifest"));
}

TEST (UpdateService, UnreachableServerHasNoStatus)
{
    // Port 1 on this machine: nothing listens.
    ServerOverride nowhere ("https://127.0.0.1:1/");
    const auto info = UpdateService::checkForUpdate ("1.6.1");
    EXPECT_EQ (info.error, "Update-Server nicht erreichbar");
    EXPECT_FALSE (info.versionFound);

    ServerOverride plain ("http://127.0.0.1:1/");
    EXPECT_TRUE (UpdateService::serverAddress().startsWith ("https://")) << "a plain-HTTP override is ignored";
}

TEST (UpdateService, StartupCheckMarksOnlyANewerVersion)
{
    UpdateServer server;
    // As the application shell does it: on a thread of its own, the mark posted back.
    auto markFor = [&] (const juce::String& manifest) {
        server.stub.serve ("/update.json", manifest);
        std::atomic<int> marked { -1 };
        juce::Thread::launch ([&marked] {
            const auto info = UpdateService::checkForUpdate ("1.6.1");
            const bool mark = info.versionFound && info.updateAvailable;
            juce::MessageManager::callAsync ([&marked, mark] { marked = mark ? 1 : 0; });
        });
        pumpMessagesUntil ([&] { return marked >= 0; }, 30000);
        return marked.load();
    };
    EXPECT_EQ (markFor (R"({"version": "1.7.0", "url": "https://x/a.zip"})"), 1);
    EXPECT_EQ (markFor (R"({"version": "1.6.1", "url": "https://x/a.zip"})"), 0);
    EXPECT_EQ (markFor (R"({"version": "1.7.0"})"), 0);
    EXPECT_EQ (markFor ("oops"), 0);
}

TEST (UpdateService, Sha256MatchesSha256sum)
{
    TempFolder tmp;
    juce::Random random (5);
    for (auto size : { 0, 65535, 65536, 65537, 100 << 20 })
    {
        auto file = tmp.file ("f" + juce::String (size));
        {
            juce::FileOutputStream out (file);
            juce::HeapBlock<char> chunk (1 << 20);
            for (int left = size; left > 0;)
            {
                const auto n = std::min (left, 1 << 20);
                for (int i = 0; i < n; ++i)
                    chunk[i] = (char) random.nextInt (256);
                out.write (chunk, (size_t) n);
                left -= n;
            }
        }
        juce::ChildProcess sum;
        ASSERT_TRUE (sum.start (juce::StringArray { "sha256sum", file.getFullPathName() }));
        const auto expected = sum.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);
        EXPECT_EQ (UpdateService::sha256Hex (file), expected) << size;
        EXPECT_EQ (expected.length(), 64);
    }
    EXPECT_EQ (UpdateService::sha256Hex (tmp.file ("missing")), "");
    EXPECT_EQ (UpdateService::sha256Hex (tmp.get()), "");
}
