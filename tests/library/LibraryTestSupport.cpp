/*
 * Helpers the library tests share for working on a database file from outside the service.
 * Databases are built and queried through short-lived connections that close when the call
 * returns. Write protection is applied, then checked by a real write attempt, and undone when the
 * guard object dies. The case-folding reference decodes bytes to code points, folds and re-encodes
 * them, and is also offered to SQL, where the value's type decides the form of the result.
 */
#include "tests/library/LibraryTestSupport.h"

#include "library/UnicodeCase.h"
#include "tests/support/Signals.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace librarytest
{
juce::File fixtureFolder() { return juce::File (KAVRO_LIBRARY_FIXTURES); }

void buildFromScript (const juce::File& database, const juce::String& scriptName)
{
    sqlite::Database db;
    const auto error = db.open (database);
    if (error.isNotEmpty())
        throw std::runtime_error (error.toStdString());
    db.exec (fixtureFolder().getChildFile (scriptName).loadFileAsString());
}

// Gives an empty string when the query yields no row, which callers using getIntValue() read as 0.
// Being a connection of its own, it sees only what others have committed.
juce::String scalar (const juce::File& database, const juce::String& sql)
{
    sqlite::Database db;
    db.open (database);
    auto statement = db.prepare (sql);
    return statement.step() ? statement.getText (0) : juce::String();
}

namespace
{
bool canWrite (const juce::File& target)
{
    if (target.isDirectory())
    {
        const auto probe = target.getChildFile (".probe");
        const bool created = probe.create().wasOk();
        probe.deleteFile();
        return created;
    }
    // Without O_CREAT or O_TRUNC the check neither creates a missing file nor alters an existing
    // one.
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}

bool chattr (const juce::File& target, const char* flag)
{
    return signals::run (juce::String ("chattr ") + flag + " '" + target.getFullPathName() + "' >/dev/null 2>&1") == 0;
}
} // namespace

ReadOnly::ReadOnly (const juce::File& t) : target (t)
{
    chmod (target.getFullPathName().toRawUTF8(), target.isDirectory() ? 0555 : 0444);
    // Root passes the permission bits, so the attribute is tried only if writing still works after
    // the chmod.
    if (canWrite (target))
        immutable = chattr (target, "+i");
    effective = ! canWrite (target);
}

ReadOnly::~ReadOnly()
{
    // The attribute has to go first, because an immutable file refuses the chmod too. The mode is
    // then set to a fixed value, not to the one found at the start.
    if (immutable)
        chattr (target, "-i");
    chmod (target.getFullPathName().toRawUTF8(), target.isDirectory() ? 0755 : 0644);
}
std::string foldedForLike (const std::string& bytes)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.c_str());
    while (*p != 0)
    {
        // SQLite's reading: a byte below 0xc0 stands alone; a lead byte takes every
        // continuation byte after it; overlong forms, surrogates and non-characters read U+FFFD.
        std::uint32_t c = *p++;
        if (c >= 0xc0)
        {
            // Keeps the payload bits of the lead byte. For C3 84, 0xc3 gives 3 and the loop makes
            // (3 << 6) + 4 = 0xc4; folded to 0xe4, it is written as C3 A4.
            c &= c < 0xe0 ? 0x1f : c < 0xf0 ? 0x0f : c < 0xf8 ? 0x07 : c < 0xfc ? 0x03 : c < 0xfe ? 0x01 : 0x00;
            while ((*p & 0xc0) == 0x80)
                c = (c << 6) + (0x3fu & *p++);
            // Only results below 0x80 count as overlong here: C0 80 becomes U+FFFD, so no NUL
            // enters the output, while E0 85 BF stays U+017F.
            if (c < 0x80 || (c & 0xfffff800u) == 0xd800 || (c & 0xfffffffeu) == 0xfffe)
                c = 0xfffd;
        }
        c = (std::uint32_t) unicodecase::fold ((juce::juce_wchar) c);
        // Written back in the long forms SQLite still reads, also above U+10FFFF.
        if (c < 0x80)
            out += (char) c;
        else if (c >= 0x80000000u)
        {
            // Lead bytes from FE on add no bits: six continuation bytes carry all 32.
            out += (char) 0xc0;
            for (int shift = 30; shift >= 0; shift -= 6)
                out += (char) (0x80 | ((c >> shift) & 0x3f));
        }
        else
        {
            // The number of continuation bytes, six bits each; it also picks the lead byte. A lone
            // byte 80 is thus written as C2 80.
            int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : c < 0x200000 ? 3 : c < 0x4000000 ? 4 : 5;
            static const unsigned char leads[] = { 0, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc };
            out += (char) (leads[extra] | (c >> (6 * extra)));
            while (--extra >= 0)
                out += (char) (0x80 | ((c >> (6 * extra)) & 0x3f));
        }
    }
    return out;
}

void addFoldedFunction (sqlite::Database& db)
{
    const auto folded = [] (sqlite3_context* context, int, sqlite3_value** values) {
        const auto type = sqlite3_value_type (values[0]);
        if (type == SQLITE_NULL)
        {
            sqlite3_result_null (context);
            return;
        }
        // The type is read before this call, which may convert the value. The byte count comes
        // after it, so that 2.5 is measured as its three characters of text.
        const auto* text = reinterpret_cast<const char*> (sqlite3_value_text (values[0]));
        const auto result = foldedForLike (std::string (text, (size_t) sqlite3_value_bytes (values[0])));
        if (type == SQLITE_BLOB)
            sqlite3_result_blob (context, result.data(), (int) result.size(), SQLITE_TRANSIENT);
        else
            sqlite3_result_text (context, result.data(), (int) result.size(), SQLITE_TRANSIENT);
    };
    sqlite3_create_function (db.getHandle(), "folded", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, folded, nullptr, nullptr);
}
} // namespace librarytest
