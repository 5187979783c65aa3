#include "look/SettingsFile.h"

#include "core/SafeXml.h"
#include "look/SettingsKeys.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace settingsfile
{
namespace
{
    /** The reader takes a reference to any character back, as the writer writes every one. */
    constexpr auto references = safexml::References::anyTextCharacter;

    juce::File sibling (const juce::File& file, const char* suffix) { return file.getSiblingFile (file.getFileName() + suffix); }

    std::atomic<bool> writesDisabled { false };

    /** A VALUE element's value: its first element as one-line text, else its text. */
    juce::String valueOf (const juce::XmlElement& e)
    {
        const auto* child = e.getFirstChildElement();
        return child != nullptr ? safexml::oneLine (*child) : e.getStringAttribute ("val");
    }

    /** A value that is an element, as the framework's writer lays it out in the file: from the
        line break before its VALUE to its end tag. */
    void appendElementValue (std::string& out, const juce::String& name, std::unique_ptr<juce::XmlElement> element)
    {
        juce::XmlElement value ("VALUE");
        value.setAttribute ("name", name);
        value.addChildElement (element.release());
        out += "\r\n";
        safexml::appendElement (out, value, 2);
    }

    int depthOf (const juce::XmlElement& e)
    {
        int deepest = 0;
        for (auto* child : e.getChildIterator())
            deepest = std::max (deepest, depthOf (*child));
        return deepest + 1;
    }

    void collectNames (const juce::XmlElement& e, std::set<juce::String>& names)
    {
        if (e.isTextElement())
            return;
        names.insert (e.getTagName());
        for (int i = 0; i < e.getNumAttributes(); ++i)
            names.insert (e.getAttributeName (i));
        for (auto* child : e.getChildIterator())
            collectNames (*child, names);
    }

    /** The value as an element, when the reader gives exactly this text back from one and the
        element keeps the file within the reader's limits (two levels below the file's root,
        and one table of names for the whole file); else nothing, and the value is written
        as text, which always comes back as it was. */
    std::unique_ptr<juce::XmlElement> asElement (const juce::String& value, std::set<juce::String>& fileNames)
    {
        if (! value.startsWithChar ('<'))
            return nullptr;
        auto xml = safexml::parse (value, maxBytes);
        if (xml == nullptr || depthOf (*xml) > safexml::maxDepth - 2 || safexml::oneLine (*xml) != value)
            return nullptr;
        std::set<juce::String> names;
        collectNames (*xml, names);
        std::size_t added = 0;
        for (const auto& n : names)
            added += fileNames.count (n) == 0 ? 1u : 0u;
        if (fileNames.size() + added > (std::size_t) safexml::maxNames)
            return nullptr;
        fileNames.insert (names.begin(), names.end());
        return xml;
    }

    std::size_t countOf (std::string_view text, std::string_view what)
    {
        std::size_t n = 0;
        for (auto at = text.find (what); at != std::string_view::npos; at = text.find (what, at + what.size()))
            ++n;
        return n;
    }

    constexpr std::string_view valueTag ("<VALUE");

    /** A file's worth of names would make one line of megabytes: a few, and how many more. */
    juce::String namesForLog (const juce::StringArray& names) { return someNames (names, 8, " und %1 weitere"); }
} // namespace

juce::String someNames (const juce::StringArray& names, int shown, const juce::String& andMore)
{
    juce::StringArray first;
    for (int i = 0; i < juce::jmin (shown, names.size()); ++i)
        first.add (names[i]);
    auto text = first.joinIntoString (", ");
    if (names.size() > shown)
        text += andMore.replace ("%1", juce::String (names.size() - shown));
    return text;
}

std::optional<juce::StringPairArray> read (const juce::File& file, Refused* why)
{
    const auto refuse = [why] (Refused reason) -> std::optional<juce::StringPairArray> {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    if (why != nullptr)
        *why = Refused::no;
    if (! file.existsAsFile())
        return refuse (Refused::notSettings);
    if (file.getSize() > (juce::int64) maxBytes)
        return refuse (Refused::tooLarge);
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return refuse (Refused::notSettings);
    if (bytes.getSize() > maxBytes) // grown since its size was asked
        return refuse (Refused::tooLarge);
    // Counted in the bytes before anything is built: a file of more values than allowed has
    // at least as many of these.
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    int tags = 0;
    for (auto at = text.find (valueTag); at != std::string_view::npos && tags <= maxValues; at = text.find (valueTag, at + valueTag.size()))
        ++tags;
    if (tags > maxValues)
        return refuse (Refused::tooManyValues);
    const auto xml = safexml::parse (bytes.getData(), bytes.getSize(), maxBytes, references);
    if (xml == nullptr)
        return refuse (Refused::damaged);
    if (! xml->hasTagName ("PROPERTIES"))
        return refuse (Refused::notSettings);
    if (xml->getNumChildElements() > maxValues)
        return refuse (Refused::tooManyValues);

    // A name given twice keeps its last value, as the framework's reader does. Collected in
    // a map: setting them one by one searches all names before each.
    std::map<juce::String, juce::String> collected;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isNotEmpty())
            collected[name] = valueOf (*e);
    }
    juce::StringPairArray values (false); // key names are case-sensitive, as the properties' own
    values.addMap (collected);
    return values;
}

namespace
{
    /** The tags of a damaged file, as far as they can be told apart, and the elements they make
        where start and end tags still pair up. Quoted attribute text, comments, CDATA and
        processing instructions are skipped as the reader skips them, so "<VALUE" inside them
        starts nothing. A start tag that meets "<" before its end is broken there, and the
        next tag is looked for from that "<": a lost quote costs one tag, not the file.

        A value of the file held as elements holds one element. When its end tag is lost (or
        taken by an element inside it whose own was lost), it ends where the next value's start
        tag begins at its own depth once that element is whole: read with `withoutEnd`, the
        values that a first look found without their end tags end so. Time and memory in
        proportion to the text. */
    class TagStructure
    {
    public:
        enum class Kind : std::uint8_t
        {
            value,
            properties,
            other
        };

        struct Element
        {
            std::uint32_t begin = 0, tagEnd = 0, end = 0; // end is 0 while it has no end tag
            std::int32_t parent = -1;                     // the element it opened in
            Kind kind = Kind::other;
            bool broken = false;    // its start tag itself is cut short
            bool textValue = false; // a value whose start tag holds its text
            bool holdsWhole = false; // an element inside it is whole (closed or empty)
            bool closed() const { return end != 0; }

            /** Whether what opens inside it belongs to it: so for an element with its end tag,
                and for a value held as elements even without one (a value of text holds none;
                what follows its lost end is the file's). */
            bool holds() const { return closed() || (kind == Kind::value && ! textValue); }
        };

        /** withoutEnd: where values that lost their end tags start (see valuesWithoutEnd), sorted. */
        explicit TagStructure (std::string_view textToRead, std::vector<std::uint32_t> withoutEnd = {})
            : text (textToRead), lostEnds (std::move (withoutEnd))
        {
            for (std::size_t at = text.find ('<'); at != std::string_view::npos && elements.size() < maxElements; at = text.find ('<', at))
                at = readTag (at);
            // Parents start before their children: one pass finds every nearest holder.
            holders.resize (elements.size(), -1);
            for (std::size_t i = 0; i < elements.size(); ++i)
                if (const auto p = elements[i].parent; p >= 0)
                    holders[i] = elements[(std::size_t) p].holds() ? p : holders[(std::size_t) p];
        }

        std::string_view text;
        std::vector<Element> elements; // in the order they start

        /** The nearest enclosing element that the element belongs to (see Element::holds), or -1. */
        std::int32_t holderOf (std::size_t i) const { return holders[i]; }

        /** Where the values held as elements that have no end tag start, in order. */
        std::vector<std::uint32_t> valuesWithoutEnd() const
        {
            std::vector<std::uint32_t> starts;
            for (const auto& e : elements)
                if (e.kind == Kind::value && ! e.textValue && ! e.closed() && ! e.broken)
                    starts.push_back (e.begin);
            return starts;
        }

    private:
        // Far above the elements of any real settings file; a bound on memory for hostile ones.
        static constexpr std::size_t maxElements = std::size_t (4) << 20;

        std::vector<std::int32_t> holders;
        std::vector<std::uint32_t> lostEnds;
        std::vector<std::int32_t> open;
        std::vector<std::string_view> names; // of the open elements
        std::map<std::string_view, int> openByName;

        static bool isNameEnd (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '<'; }

        /** As the reader tells them, which matches tag names in any case. */
        static Kind kindOf (std::string_view name)
        {
            const auto is = [name] (std::string_view tag) {
                return name.size() == tag.size()
                    && std::equal (name.begin(), name.end(), tag.begin(), [] (char a, char b) {
                           return (a >= 'a' && a <= 'z' ? (char) (a - 'a' + 'A') : a) == b;
                       });
            };
            return is ("VALUE") ? Kind::value : is ("PROPERTIES") ? Kind::properties : Kind::other;
        }

        /** Skips past `closing` from `at`, or to the end of the text. */
        std::size_t skipPast (std::size_t at, std::string_view closing) const
        {
            const auto end = text.find (closing, at);
            return end == std::string_view::npos ? text.size() : end + closing.size();
        }

        /** Reads the tag or markup at `at` (a "<"); where the next one may start. */
        std::size_t readTag (std::size_t at)
        {
            const auto rest = text.substr (at);
            if (rest.starts_with ("<!--"))
                return skipPast (at + 4, "-->");
            if (rest.starts_with ("<![CDATA["))
                return skipPast (at + 9, "]]>");
            if (rest.starts_with ("<?"))
                return skipPast (at + 2, "?>");
            if (rest.starts_with ("<!"))
            {
                // A declaration, with an internal subset in brackets.
                int depth = 0;
                for (auto i = at + 2; i < text.size(); ++i)
                    if (text[i] == '[')
                        ++depth;
                    else if (text[i] == ']')
                        --depth;
                    else if (text[i] == '>' && depth <= 0)
                        return i + 1;
                return text.size();
            }
            const bool closing = rest.starts_with ("</");
            auto i = at + (closing ? 2 : 1);
            const auto nameStart = i;
            while (i < text.size() && ! isNameEnd (text[i]))
                ++i;
            const auto name = text.substr (nameStart, i - nameStart);
            if (name.empty())
                return at + 1; // a "<" that starts no tag

            char quote = 0;
            for (; i < text.size(); ++i)
            {
                const char c = text[i];
                if (c == '<')
                    break; // never inside a tag, quoted or not: the tag is broken here
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = closing ? quote : c;
                else if (c == '>')
                {
                    const bool empty = ! closing && text[i - 1] == '/' && i - 1 >= nameStart + name.size();
                    if (closing)
                        close (name, i + 1);
                    else
                        start (name, at, i + 1, empty);
                    return i + 1;
                }
            }
            if (! closing)
                add (name, at, i).broken = true;
            return i;
        }

        /** Whether the element is a value of the file's root. */
        bool isFileValue (const Element& e) const
        {
            if (e.kind != Kind::value || e.parent < 0)
                return false;
            const auto& root = elements[(std::size_t) e.parent];
            return root.kind == Kind::properties && root.parent < 0;
        }

        /** A value's start tag: it ends a value of the file open around it that lost its end tag
            and whose element is whole. */
        void endValueWithoutEnd()
        {
            if (open.empty() || lostEnds.empty())
                return;
            const auto& v = elements[(std::size_t) open.back()];
            if (v.textValue || ! v.holdsWhole || ! isFileValue (v) || ! std::binary_search (lostEnds.begin(), lostEnds.end(), v.begin))
                return;
            --openByName[names.back()];
            open.pop_back();
            names.pop_back();
        }

        /** An element inside the open one is whole. */
        void noteWhole()
        {
            if (! open.empty())
                elements[(std::size_t) open.back()].holdsWhole = true;
        }

        Element& add (std::string_view name, std::size_t begin, std::size_t tagEnd)
        {
            Element e;
            e.kind = kindOf (name);
            if (e.kind == Kind::value)
                endValueWithoutEnd();
            e.begin = (std::uint32_t) begin;
            e.tagEnd = (std::uint32_t) tagEnd;
            e.parent = open.empty() ? -1 : open.back();
            if (e.kind == Kind::value)
            {
                const auto tag = text.substr (begin, tagEnd - begin);
                for (auto at = tag.find ("val="); at != std::string_view::npos && ! e.textValue; at = tag.find ("val=", at + 4))
                    e.textValue = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\r' || tag[at - 1] == '\n');
            }
            elements.push_back (e);
            return elements.back();
        }

        void start (std::string_view name, std::size_t begin, std::size_t tagEnd, bool empty)
        {
            if (empty)
            {
                // Only a value matters of what holds nothing.
                if (kindOf (name) == Kind::value)
                    add (name, begin, tagEnd).end = (std::uint32_t) tagEnd;
                noteWhole();
                return;
            }
            add (name, begin, tagEnd);
            open.push_back ((std::int32_t) elements.size() - 1);
            names.push_back (name);
            ++openByName[name];
        }

        void close (std::string_view name, std::size_t end)
        {
            // An end tag that no open element has is a stray; one that does ends every element
            // opened after it, which lost their own end tags.
            const auto found = openByName.find (name);
            if (found == openByName.end() || found->second == 0)
                return;
            for (;;)
            {
                const auto top = open.back();
                const auto topName = names.back();
                open.pop_back();
                names.pop_back();
                --openByName[topName];
                if (topName == name)
                {
                    elements[(std::size_t) top].end = (std::uint32_t) end;
                    noteWhole();
                    return;
                }
            }
        }
    };

    /** The name a damaged value's start tag still gives, or nothing. */
    juce::String nameIn (std::string_view tag)
    {
        constexpr std::string_view attribute (" name=\"");
        const auto at = tag.find (attribute);
        if (at == std::string_view::npos)
            return {};
        const auto from = at + attribute.size();
        const auto to = tag.find ('"', from);
        if (to == std::string_view::npos)
            return {};
        const auto alone = "<VALUE name=\"" + std::string (tag.substr (from, to - from)) + "\"/>";
        const auto xml = safexml::parse (alone.data(), alone.size(), maxBytes, references);
        return xml != nullptr ? xml->getStringAttribute ("name") : juce::String();
    }
} // namespace

Salvaged salvage (const void* data, std::size_t size)
{
    const std::string_view text (static_cast<const char*> (data), std::min (size, maxSalvageBytes));
    // Looked at again only where values lost their end tags, which then end earlier; the
    // first look is dropped before the second is made.
    std::optional<TagStructure> looked (std::in_place, text);
    if (auto withoutEnd = looked->valuesWithoutEnd(); ! withoutEnd.empty())
        looked.emplace (text, std::move (withoutEnd));
    const auto& structure = *looked;

    // The values of the file's root: where the structure holds, each element as a whole (with
    // "<VALUE" or "</PROPERTIES" inside it as text or as elements); where it breaks, each
    // value by its own tags. A value the gate refuses loses only itself.
    std::map<juce::String, juce::String> collected;
    std::vector<juce::String> order; // of the names kept, as they first come in the file
    // Names of values not kept, once each: unreadable ones, too large ones, and ones over the
    // count.
    std::vector<juce::String> lost, tooLarge;
    std::set<juce::String> lostNames, tooLargeNames, overCount;
    const auto lose = [&] (const juce::String& name) {
        if (lostNames.insert (name).second)
            lost.push_back (name);
    };
    Salvaged result;
    for (std::size_t i = 0; i < structure.elements.size(); ++i)
    {
        const auto& e = structure.elements[i];
        if (e.kind != TagStructure::Kind::value)
            continue;
        if (const auto holder = structure.holderOf (i); holder >= 0)
        {
            const auto& h = structure.elements[(std::size_t) holder];
            if (h.kind != TagStructure::Kind::properties || structure.holderOf ((std::size_t) holder) >= 0)
                continue; // part of another value, or of a file of another kind
        }
        ++result.seen;
        // A value whose end tag was lost keeps what its start tag holds, when that is a value.
        const auto piece = e.closed() ? text.substr (e.begin, e.end - e.begin) : text.substr (e.begin, e.tagEnd - e.begin);
        std::unique_ptr<juce::XmlElement> xml;
        if (e.closed())
            xml = safexml::parse (piece.data(), piece.size(), maxBytes, references);
        else if (! e.broken && piece.ends_with (">"))
        {
            auto alone = std::string (piece.substr (0, piece.size() - 1)) + "/>";
            xml = safexml::parse (alone.data(), alone.size(), maxBytes, references);
            if (xml != nullptr && ! xml->hasAttribute ("val"))
                xml.reset();
        }
        const auto name = xml != nullptr && xml->hasTagName ("VALUE") ? xml->getStringAttribute ("name") : juce::String();
        if (name.isNotEmpty())
        {
            if (collected.count (name) == 0)
                order.push_back (name);
            collected[name] = valueOf (*xml);
        }
        else if (const auto named = nameIn (text.substr (e.begin, e.tagEnd - e.begin)); named.isEmpty())
            ++result.nameless;
        else if (piece.size() > maxBytes)
        {
            if (tooLargeNames.insert (named).second) // never looked at: larger than a whole file may be
                tooLarge.push_back (named);
        }
        else
            lose (named);
    }
    // More values than a file holds: from the file's end, first those the program does not
    // read, then (from a file no build of it wrote) its own.
    for (const bool ownToo : { false, true })
        for (auto it = order.rbegin(); it != order.rend() && collected.size() > (std::size_t) maxValues; ++it)
            if ((ownToo || ! settingskeys::isOwn (*it)) && collected.erase (*it) > 0)
                overCount.insert (*it);
    for (const auto& name : lost)
        if (collected.count (name) == 0 && overCount.count (name) == 0)
            result.dropped.add (name);
    for (const auto& name : tooLarge)
        if (collected.count (name) == 0 && lostNames.count (name) == 0 && overCount.count (name) == 0)
            result.leftOut.add (name);
    for (const auto& name : order) // in the file's order
        if (overCount.count (name) > 0)
            result.leftOut.add (name);
    result.values.addMap (collected);
    return result;
}

Salvaged salvage (const juce::File& file)
{
    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return {};
        in.readIntoMemoryBlock (bytes, (ssize_t) maxSalvageBytes);
    }
    return salvage (bytes.getData(), bytes.getSize());
}

juce::MemoryBlock format (const juce::StringPairArray& values, juce::StringArray* leftOut, Limits* passed)
{
    if (leftOut != nullptr)
        leftOut->clear();
    if (passed != nullptr)
        *passed = {};
    const auto& names = values.getAllKeys();
    const auto& texts = values.getAllValues();
    std::size_t expected = 64;
    for (int i = 0; i < names.size(); ++i)
        expected += (std::size_t) names[i].getNumBytesAsUTF8() + (std::size_t) texts[i].getNumBytesAsUTF8() + 32;

    constexpr std::string_view head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES");
    constexpr std::string_view tail ("\r\n</PROPERTIES>\r\n");
    std::string out;
    out.reserve (expected);
    out += head;
    out += ">";

    // Where each value lies in `out`, to leave values out should the file grow too large.
    struct Entry
    {
        std::size_t begin, end, tags;
    };
    std::vector<Entry> entries;
    entries.reserve ((std::size_t) names.size());
    std::set<juce::String> fileNames { "PROPERTIES", "VALUE", "name", "val" };
    for (int i = 0; i < names.size(); ++i)
    {
        const auto begin = out.size();
        // As the framework's writer does, a value that is XML is kept as an element. Only
        // values that start like XML are parsed, by the gate, in time proportional to them.
        if (auto element = asElement (texts[i], fileNames))
        {
            appendElementValue (out, names[i], std::move (element));
        }
        else
        {
            out += "\r\n  <VALUE name=\"";
            const auto nameStart = out.size();
            safexml::appendEscaped (out, names[i], true);
            // The framework's writer starts a new line before an attribute once those before
            // it on the line take more than 60 bytes, indented under the first.
            const auto lineLength = out.size() - nameStart + 8;
            out += lineLength > 60 ? "\"\r\n         val=\"" : "\" val=\"";
            safexml::appendEscaped (out, texts[i], true);
            out += "\"/>";
        }
        entries.push_back ({ begin, out.size(), countOf (std::string_view (out).substr (begin), valueTag) });
    }

    std::size_t bytes = out.size() + tail.size(), tags = 0;
    for (const auto& e : entries)
        tags += e.tags;
    if (bytes <= maxBytes && tags <= (std::size_t) maxValues)
    {
        if (entries.empty())
            out.resize (head.size()), out += "/>\r\n";
        else
            out += tail;
        return juce::MemoryBlock (out.data(), out.size());
    }

    // Too large for the reader: values stay out until the rest fits, first those the program
    // does not read, then its own; within each the largest first.
    if (passed != nullptr)
        *passed = { bytes > maxBytes, tags > (std::size_t) maxValues };
    std::vector<std::size_t> order (entries.size());
    std::vector<bool> own (entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        order[i] = i;
        own[i] = settingskeys::isOwn (names[(int) i]);
    }
    std::stable_sort (order.begin(), order.end(), [&] (auto a, auto b) {
        if (own[a] != own[b])
            return ! own[a];
        return entries[a].end - entries[a].begin > entries[b].end - entries[b].begin;
    });
    std::vector<bool> dropped (entries.size(), false);
    for (const auto i : order)
    {
        if (bytes <= maxBytes && tags <= (std::size_t) maxValues)
            break;
        dropped[i] = true;
        bytes -= entries[i].end - entries[i].begin;
        tags -= entries[i].tags;
        if (leftOut != nullptr)
            leftOut->add (names[(int) i]);
    }
    std::string kept;
    kept.reserve (bytes);
    kept += head;
    bool any = false;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (! dropped[i])
        {
            kept += any ? "" : ">";
            any = true;
            kept.append (out, entries[i].begin, entries[i].end - entries[i].begin);
        }
    kept += any ? tail : std::string_view ("/>\r\n");
    return juce::MemoryBlock (kept.data(), kept.size());
}

namespace
{
    std::atomic<bool> lastFailed { false };

    std::mutex leftOutGuard;
    juce::StringArray leftOutNames; // of the last write, under leftOutGuard
    Limits leftOutLimits;           // the same

    /** The writer's half of write(): true when the file is on disk. */
    bool writeNow (juce::PropertiesFile& file, juce::StringArray& leftOut, Limits& passed)
    {
        juce::MemoryBlock text;
        {
            const juce::ScopedLock hold (file.getLock());
            text = format (file.getAllProperties(), &leftOut, &passed);
        }
        const auto target = file.getFile();
        if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
            return false;

        const juce::InterProcessLock::ScopedLockType locked (lockFor (target));
        if (! locked.isLocked())
            return false;
        juce::TemporaryFile temporary (target);
        {
            juce::FileOutputStream out (temporary.getFile());
            if (! out.openedOk() || ! out.write (text.getData(), text.getSize()))
                return false;
            out.flush(); // also syncs to disk
            if (out.getStatus().failed())
                return false;
        }
        if (! temporary.overwriteTargetFileWithTemporary())
            return false;
        file.setNeedsToBeSaved (false);
        return true;
    }
} // namespace

bool write (juce::PropertiesFile& file)
{
    if (writesDisabled.load())
        return false;
    juce::StringArray leftOut;
    Limits passed;
    const bool written = writeNow (file, leftOut, passed);
    bool changed = lastFailed.exchange (! written) == written;
    if (written)
    {
        const std::lock_guard<std::mutex> hold (leftOutGuard);
        if (leftOut != leftOutNames || passed.size != leftOutLimits.size || passed.count != leftOutLimits.count)
        {
            // Told once for each set of values that does not fit, not at every save.
            juce::StringArray newlyOut;
            for (const auto& name : leftOut)
                if (! leftOutNames.contains (name))
                    newlyOut.add (name);
            if (! newlyOut.isEmpty())
                juce::Logger::writeToLog (juce::String::fromUTF8 (passed.count && ! passed.size
                                                                      ? "Zu viele Einstellungen für die Einstellungsdatei, nicht gespeichert: "
                                                                      : "Einstellung zu groß für die Einstellungsdatei, nicht gespeichert: ")
                                          + namesForLog (newlyOut));
            leftOutNames = leftOut;
            leftOutLimits = passed;
            changed = true;
        }
    }
    if (changed)
        writeState().sendChangeMessage();
    return written;
}

bool lastWriteFailed() noexcept { return lastFailed.load(); }

juce::StringArray lastLeftOut()
{
    const std::lock_guard<std::mutex> hold (leftOutGuard);
    return leftOutNames;
}

Limits lastLeftOutLimits()
{
    const std::lock_guard<std::mutex> hold (leftOutGuard);
    return leftOutNames.isEmpty() ? Limits() : leftOutLimits;
}

juce::ChangeBroadcaster& writeState()
{
    static juce::ChangeBroadcaster broadcaster;
    return broadcaster;
}

bool saveIfNeeded (juce::PropertiesFile& file) { return ! file.needsToBeSaved() || write (file); }

void disableWrites() { writesDisabled = true; }

juce::InterProcessLock& lockFor (const juce::File& settingsFile)
{
    // Not in the shared temporary folder, where every settings folder ever used would leave
    // one behind.
    static std::mutex guard;
    static std::map<juce::String, std::unique_ptr<juce::InterProcessLock>> locks;
    const auto lockFile = settingsFile.getSiblingFile (".settings.lock").getFullPathName();
    const std::lock_guard<std::mutex> hold (guard);
    auto& lock = locks[lockFile];
    if (lock == nullptr)
        lock = std::make_unique<juce::InterProcessLock> (lockFile);
    return *lock;
}

bool replaceAll (juce::PropertiesFile& file, const juce::StringPairArray& values)
{
    const auto previous = file.getAllProperties();
    file.getAllProperties() = values;
    if (write (file))
        return true;
    file.getAllProperties() = previous;
    file.setNeedsToBeSaved (false);
    return false;
}

Opened openUserSettings (juce::ApplicationProperties& properties, SetAside* setAside)
{
    const auto& options = properties.getStorageParameters();
    // Another copy starting meanwhile would find the file set aside, or set it aside itself.
    std::optional<juce::InterProcessLock::ScopedLockType> hold;
    if (options.processLock != nullptr)
        hold.emplace (*options.processLock);

    const auto live = options.getDefaultFile();
    const auto reading = sibling (live, ".reading");
    if (! live.existsAsFile() && reading.existsAsFile())
        reading.moveFileTo (live);

    if (! live.existsAsFile())
    {
        properties.getUserSettings();
        return Opened::fresh;
    }

    // The framework's properties object reads an existing file when it is made; it finds none.
    const bool moved = live.moveFileTo (reading);
    if (! moved)
        juce::Logger::writeToLog ("Einstellungsdatei nicht verschiebbar, das Framework liest sie mit: " + live.getFullPathName());
    auto* settings = properties.getUserSettings();
    const auto source = moved ? reading : live;
    auto why = Refused::no;
    auto values = read (source, &why);
    if (values)
    {
        if (settings != nullptr)
        {
            settings->getAllProperties() = *values;
            settings->setNeedsToBeSaved (false);
        }
        if (moved)
            reading.moveFileTo (live);
        return Opened::read;
    }

    // What can still be read is kept, each value on its own; the file itself is kept aside
    // as it was, and the values read become the new file at once.
    SetAside result;
    result.why = why;
    result.salvaged = salvage (source);
    const auto& kept = result.salvaged.values;
    const auto bad = sibling (live, ".bad");
    bad.deleteFile();
    source.moveFileTo (bad);
    if (settings != nullptr)
    {
        settings->getAllProperties() = kept;
        settings->setNeedsToBeSaved (! kept.getAllKeys().isEmpty());
        saveIfNeeded (*settings);
    }
    const char* cause = why == Refused::tooLarge        ? "zu groß"
                        : why == Refused::tooManyValues ? "mit zu vielen Werten"
                        : why == Refused::notSettings   ? "keine Einstellungsdatei"
                                                        : "beschädigt";
    juce::Logger::writeToLog (juce::String::fromUTF8 ("Einstellungsdatei ") + juce::String::fromUTF8 (cause) + ", beiseitegelegt als "
                              + bad.getFullPathName() + "; " + juce::String (kept.size()) + " von "
                              + juce::String (result.salvaged.seen) + juce::String::fromUTF8 (" Einstellungen übernommen")
                              + (result.salvaged.dropped.isEmpty() ? juce::String() : "; verworfen: " + namesForLog (result.salvaged.dropped))
                              + (result.salvaged.nameless == 0 ? juce::String()
                                                               : "; ohne lesbaren Namen verworfen: " + juce::String (result.salvaged.nameless))
                              + (result.salvaged.leftOut.isEmpty() ? juce::String()
                                                                   : juce::String::fromUTF8 ("; wegen der Grenzen der Datei nicht übernommen: ")
                                                                         + namesForLog (result.salvaged.leftOut)));
    if (setAside != nullptr)
        *setAside = result;
    return Opened::setAside;
}

DelayedSave::DelayedSave (juce::PropertiesFile& f, Clock c) : file (f), clock (std::move (c))
{
    if (! clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    file.addChangeListener (this);
}

DelayedSave::~DelayedSave() { file.removeChangeListener (this); }

void DelayedSave::changeListenerCallback (juce::ChangeBroadcaster*)
{
    lastChangeMs = clock();
    pending = true;
    if (! isTimerRunning())
        startTimer (50);
}

void DelayedSave::tick()
{
    if (pending && clock() - lastChangeMs >= delayMs)
        flush();
}

void DelayedSave::flush()
{
    stopTimer();
    pending = false;
    if (saveIfNeeded (file))
    {
        retrying = false;
        return;
    }
    // Told once (the log here, the screen through writeState), then tried again on the next
    // change or after retryMs, whichever comes first.
    if (! std::exchange (retrying, true))
        juce::Logger::writeToLog ("Einstellungsdatei nicht geschrieben: " + file.getFile().getFullPathName());
    pending = true;
    lastChangeMs = clock() + retryMs - delayMs;
    startTimer (250);
}
} // namespace settingsfile
