/*
 * Times the reading and layout of news pages, the hashing of a large file, and the download of an
 * update archive with the memory it takes. The inputs are built before the timed loops; the large
 * files are made on first use and kept in static temporary folders, so later calls in the same
 * process reuse them. The archive's content comes from the same random-file helper that feeds the
 * hashing. For the download, a stub server offers the archive, the task gets its address and
 * SHA-256, and the message loop is pumped until the task reports success or failure.
 */
#include "bench/support/GuiBenchmarks.h"
#include "bench/support/MessagePump.h"
#include "bench/support/PeakMemory.h"
#include "bench/support/PerMegabyte.h"
#include "tests/support/HttpsStub.h"
#include "tests/support/TempFolder.h"
#include "updates/HtmlParser.h"
#include "updates/NewsContent.h"
#include "updates/UpdateDownloadTask.h"
#include "updates/UpdateService.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>

using namespace kavro::updates;

namespace
{
// About 1 MB of news page: paragraphs between 10,000 comments and scripts.
juce::String bigPage()
{
    juce::MemoryOutputStream page;
    page << "<html><head><title>News</title></head><body>";
    // Each round adds one comment and one script, which makes the 10,000 that parseHtmlLite1MB
    // reports as a fixed number; change both together. The bare "<" in the script is there as text
    // that must not be read as a tag.
    for (int i = 0; i < 5000; ++i)
        page << "<!-- note " << i << " --><p>Absatz " << i << " mit <b>fett</b> &amp; <a href=\"x\">Link</a> und Text.</p>"
             << "<script>var a = " << i << "; if (a < 3) run();</script><h2>Titel " << i << "</h2>"
             << "<ul><li>Punkt &mdash; eins</li><li>zwei</li></ul>";
    // Tops the page up to 1,000,000 bytes if the rounds fall short. At about 205 bytes a round
    // they already pass that mark, so this acts only when their text or number is reduced.
    while (page.getDataSize() < 1'000'000)
        page << "<p>Fuelltext fuer die Groesse der Seite, damit sie ein Megabyte erreicht.</p>";
    page << "</body></html>";
    return page.toUTF8();
}

void parseHtmlLite1MB (benchmark::State& state)
{
    const auto page = bigPage();
    for (auto _ : state)
        benchmark::DoNotOptimize (parseHtmlLite (page));
    state.counters["bytes"] = (double) page.getNumBytesAsUTF8();
    state.counters["comments+scripts"] = 10000;
}
BENCHMARK (parseHtmlLite1MB)->Unit (benchmark::kMillisecond);

// Returns a file of `size` pseudo-random bytes. The size is part of the name, so files of
// different sizes exist side by side, and one that already has the right length is returned
// without writing.
juce::File bigFile (std::int64_t size)
{
    static TempFolder folder;
    auto file = folder.file ("big-" + juce::String (size));
    if (file.getSize() == size)
        return file;
    juce::FileOutputStream out (file);
    juce::HeapBlock<char> chunk (1 << 20);
    // The fixed seed gives the same bytes, and so the same hash, in every run. Only 1 MiB is
    // generated; the file repeats it.
    juce::Random random (1);
    for (int i = 0; i < (1 << 20); ++i)
        chunk[i] = (char) random.nextInt (256);
    // The last write takes only what is left: 1.5 MiB is written as 1 MiB and then 0.5 MiB.
    for (std::int64_t left = size; left > 0; left -= 1 << 20)
        out.write (chunk, (size_t) std::min<std::int64_t> (left, 1 << 20));
    return file;
}

// sha256Hex of 1 GB; the counter "vs_sha256sum" is its speed over sha256sum's on the same file.
void sha256Hex1GB (benchmark::State& state)
{
    const auto file = bigFile (std::int64_t (1) << 30);
    juce::ChildProcess warm;
    double sumSeconds = 0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        benchmark::DoNotOptimize (UpdateService::sha256Hex (file));
        const auto ours = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // With manual time only this value counts, so the sha256sum run below stays out of the
        // result.
        state.SetIterationTime (ours);

        juce::ChildProcess sum;
        const auto sumStart = juce::Time::getMillisecondCounterHiRes();
        sum.start (juce::StringArray { "sha256sum", file.getFullPathName() });
        // Reading all the output waits for the program to end; its time therefore includes
        // starting the process.
        sum.readAllProcessOutput();
        sumSeconds += (juce::Time::getMillisecondCounterHiRes() - sumStart) / 1000.0;
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * file.getSize());
    state.counters["sha256sum_s"] = sumSeconds / (double) state.iterations();
}
BENCHMARK (sha256Hex1GB)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);

// A stored (uncompressed) archive of one entry of `size` pseudo-random bytes, written in pieces.
juce::File storedArchive (std::int64_t size)
{
    static TempFolder folder;
    auto file = folder.file ("update.zip");
    // The name does not contain the size, so the first call decides it for the whole process; all
    // callers have to ask for the same size.
    if (file.existsAsFile())
        return file;
    const auto data = bigFile (size);
    // The local header stands before the data and holds its checksum, so the data is read once for
    // the CRC and a second time for the copy.
    uLong crc = crc32 (0, nullptr, 0);
    {
        juce::FileInputStream in (data);
        juce::HeapBlock<unsigned char> chunk (1 << 20);
        for (int n; (n = in.read (chunk, 1 << 20)) > 0;)
            crc = crc32 (crc, chunk, (uInt) n);
    }
    juce::FileOutputStream out (file);
    // Writes the local header or the central directory entry, which share most fields; the fields
    // under `central` exist only in the latter. Order and widths follow the ZIP format, and
    // writeInt and writeShort give the little-endian bytes it needs. The two sizes are equal
    // because nothing is compressed. They are 32-bit fields, so the archive must stay below 4 GiB.
    auto header = [&] (bool central) {
        out.writeInt (central ? 0x02014b50 : 0x04034b50);
        if (central)
            out.writeShort ((short) ((3 << 8) | 20));
        out.writeShort (20);
        out.writeShort (0);
        out.writeShort (0); // stored
        out.writeInt (0);
        out.writeInt ((int) crc);
        out.writeInt ((int) size);
        out.writeInt ((int) size);
        // The length of "data.bin"; it has to change with the name written at the end.
        out.writeShort (8);
        out.writeShort (0);
        if (central)
        {
            out.writeShort (0);
            out.writeShort (0);
            out.writeShort (0);
            // The upper 16 bits hold the Unix mode, here a regular file with rights 0644. Readers
            // take it as such because the "made by" field above names Unix (3) as the host.
            out.writeInt ((int) (0100644u << 16));
            // The offset of the local header, 0 because it opens the file.
            out.writeInt (0);
        }
        out.write ("data.bin", 8);
    };
    header (false);
    juce::FileInputStream in (data);
    out.writeFromInputStream (in, -1);
    // The local header takes 30 bytes and the name 8, so for 500 MiB the directory starts at
    // 524,288,000 + 38 = 524,288,038.
    const auto directory = (int) out.getPosition();
    header (true);
    // One entry: 46 fixed bytes and the 8 of the name, 54 in all. The end record needs this size
    // and the offset above, so it is written last.
    const auto directorySize = (int) out.getPosition() - directory;
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (directorySize);
    out.writeInt (directory);
    out.writeShort (0);
    return file;
}

// A 500 MB download, checked and unpacked: how far the resident memory rises above where it stood.
void download500MB (benchmark::State& state)
{
    HttpsStub stub;
    HttpsStub::Route route;
    route.bodyFile = storedArchive (500 << 20);
    stub.serve ("/update.zip", route);
    UpdateInfo info;
    info.version = "1.7.0";
    info.url = stub.url ("update.zip");
    info.sha256 = UpdateService::sha256Hex (route.bodyFile);
    for (auto _ : state)
    {
        auto staging = UpdateDownloadTask::createStagingFolder ("1.7.0");
        // The peak is reset and the baseline read just before the task starts; otherwise the
        // memory used for building and hashing the archive could count as part of the rise.
        peakmemory::resetPeak();
        const auto before = peakmemory::currentResidentBytes();
        // 0 while the task runs, then 1 for success or -1 for failure, so either result ends the
        // wait and shows in the counter "ok". It is declared outside the task's scope because the
        // callback refers to it.
        int done = 0;
        {
            UpdateDownloadTask task (info, staging);
            task.onFinished = [&done] (bool ok) { done = ok ? 1 : -1; };
            task.start();
            pumpUntil ([&] { return done != 0; });
        }
        state.counters["rise_MiB"] = (double) (peakmemory::peakResidentBytes() - before) / (1 << 20);
        state.counters["ok"] = done;
        staging.deleteRecursively();
    }
}
BENCHMARK (download500MB)->Iterations (1)->Unit (benchmark::kMillisecond);

// Stacking a page of 300 text blocks at a new width each time, and again at the same width.
void restack300Blocks (benchmark::State& state)
{
    std::vector<HtmlBlock> blocks;
    // Headings are tested first, so block 30 is a heading although 3 divides it, 33 is a list item
    // and 31 a paragraph: 30 headings, 90 list items and 180 paragraphs.
    for (int i = 0; i < 300; ++i)
        blocks.push_back ({ i % 10 == 0 ? HtmlBlock::Type::Heading2 : i % 3 == 0 ? HtmlBlock::Type::ListItem : HtmlBlock::Type::Paragraph,
                            { { "Absatz " + juce::String (i) + " mit etwas Text, der bei schmalen Breiten umbricht, ", false, false, {} },
                              { "fett", true, false, {} }, { " und ein Link", false, false, "https://kavropro.de/" } },
                            {} });
    NewsContent content;
    content.setSize (600, 100);
    content.setBlocks (blocks);
    const bool newWidth = state.range (0) != 0;
    int width = 600;
    for (auto _ : state)
    {
        if (newWidth)
            width = width == 600 ? 601 : 600;
        content.setSize (width, 100);
        // Called directly because setSize with an unchanged size does not trigger resized(), which
        // would leave the same-width case with nothing to measure.
        content.restack();
    }
}
BENCHMARK (restack300Blocks)->Arg (1)->Arg (0)->ArgName ("newWidth")->Unit (benchmark::kMillisecond);

// A page of "a<br>" (each line a text run of its own) at 100 kB, 1 MiB and 4 MiB: read into
// blocks (what 0), as plain text (1), and shown: read and handed to the news view's content,
// which lays it out at 600 px on the message thread (2).
void newsPageOfLines (benchmark::State& state)
{
    juce::String page;
    {
        juce::MemoryOutputStream text;
        // Stops at the first whole "a<br>" that reaches the target: 100 kB gives exactly 20,480
        // lines, 1 MiB gives 209,716 lines and 4 bytes too many.
        while (text.getDataSize() < (std::size_t) state.range (1))
            text << "a<br>";
        page = text.toUTF8();
    }
    const auto what = state.range (0);
    NewsContent content;
    content.setSize (600, 100);
    for (auto _ : state)
    {
        if (what == 0)
            benchmark::DoNotOptimize (parseHtmlLite (page));
        else if (what == 1)
            benchmark::DoNotOptimize (htmlLiteToPlainText (page));
        else
            content.setBlocks (parseHtmlLite (page));
    }
    // Uses the page's real length, which can be a few bytes above the requested one.
    reportPerMebibyte (state, (std::size_t) page.getNumBytesAsUTF8());
}
BENCHMARK (newsPageOfLines)
    ->ArgNames ({ "what", "bytes" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 100 << 10, 1 << 20, 4 << 20 } })
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv) { return runGuiBenchmarks (argc, argv); }
