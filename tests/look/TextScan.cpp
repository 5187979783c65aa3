/*
 * Reads C++ sources as plain tokens and collects the literals that reach a translation lookup.
 * scan () first turns each source into tokens, definitions and range-for loops, then works out
 * which functions hand a parameter on to a lookup, repeating until that set stops growing. Only
 * then does it visit the calls to fill found, opaque and asWritten; the last pass fills
 * plainNonAscii by comparing with the finished found. Both constructors run the whole scan, so
 * forwarders () and toJson () merely read its results. Everything is matched by name and position,
 * without knowledge of types or overloads.
 */
#include "TextScan.h"

#include "core/Utf8.h"

#include <algorithm>
#include <functional>

namespace
{
using Token = TextScan::Token;
using Tokens = std::vector<Token>;

// The cast matters: std::isalpha is undefined for negative values, which a plain char above 0x7F
// can have.
bool isIdentStart (char c) { return std::isalpha ((unsigned char) c) || c == '_'; }
bool isIdentChar (char c) { return std::isalnum ((unsigned char) c) || c == '_'; }

// Resolves the escapes of an ordinary literal's body.
std::string unescape (const std::string& body)
{
    std::string out;
    for (size_t i = 0; i < body.size (); ++i)
    {
        // A backslash at the very end has nothing to escape and is kept.
        if (body[i] != '\\' || i + 1 == body.size ())
        {
            out += body[i];
            continue;
        }
        const char c = body[++i];
        const auto hex = [&] (size_t digits) {
            uint32_t cp = 0;
            for (size_t d = 0; d < digits && i + 1 < body.size () && std::isxdigit ((unsigned char) body[i + 1]); ++d)
                cp = cp * 16 + (uint32_t) std::stoi (std::string (1, body[++i]), nullptr, 16);
            return cp;
        };
        switch (c)
        {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            // \x names a byte, not a code point, so \xc3\xa9 comes out as the two UTF-8 bytes of
            // one character.
            case 'x': out += (char) hex (2); break;
            case 'u': utf8::append (out, hex (4)); break;
            case 'U': utf8::append (out, hex (8)); break;
            default: out += c; break;
        }
    }
    return out;
}

// Cuts the source into identifiers, texts, punctuation and the rest (numbers, character literals),
// dropping comments, white space and preprocessor lines. Each branch moves i itself and continues,
// so their order matters: comments are tested before punctuation, or // would come out as two
// slashes.
Tokens tokenize (const std::string& s)
{
    Tokens tokens;
    const size_t n = s.size ();
    size_t i = 0;
    // utf8Prefixed carries a u8 prefix from the identifier branch to the literal branch, which
    // runs in the next round and clears it.
    bool lineStart = true, utf8Prefixed = false;
    while (i < n)
    {
        const char c = s[i];
        if (c == '\n')
        {
            lineStart = true;
            ++i;
            continue;
        }
        if (std::isspace ((unsigned char) c))
        {
            ++i;
            continue;
        }
        // Include paths and macro bodies are never seen as code. A backslash takes the next
        // character with it, so a continued line is skipped too. The final newline is left for the
        // next round, which sets lineStart again.
        if (c == '#' && lineStart)
        {
            while (i < n && s[i] != '\n')
                i += (s[i] == '\\' && i + 1 < n) ? size_t{2} : size_t{1};
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && s[i + 1] == '/')
        {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*')
        {
            const auto end = s.find ("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        if (isIdentStart (c))
        {
            size_t j = i;
            while (j < n && isIdentChar (s[j]))
                ++j;
            const auto word = s.substr (i, j - i);
            const bool prefix = word == "u8" || word == "u" || word == "U" || word == "L" || word == "R" || word == "u8R"
                             || word == "uR" || word == "UR" || word == "LR";
            if (prefix && j < n && s[j] == '"')
            {
                utf8Prefixed = word == "u8" || word == "u8R";
                if (word.back () == 'R')
                {
                    // In R"js(a)js" the closing mark is )js", built from what stands between the
                    // quote and the bracket. The body skips unescape () because raw literals have
                    // no escapes. Without a closing mark it runs to the end of the source.
                    const auto open = s.find ('(', j);
                    const auto delimiter = ")" + s.substr (j + 1, open - j - 1) + "\"";
                    const auto close = s.find (delimiter, open);
                    const auto stop = close == std::string::npos ? n : close;
                    tokens.push_back ({Token::text, s.substr (open + 1, stop - open - 1)});
                    utf8Prefixed = false;
                    i = stop == n ? n : stop + delimiter.size ();
                    continue;
                }
                i = j; // an ordinary literal with a prefix follows
                continue;
            }
            tokens.push_back ({Token::identifier, word});
            i = j;
            continue;
        }
        if (c == '"' || c == '\'')
        {
            // Stepping two past a backslash keeps an escaped quote from ending the literal. If the
            // source ends right after a backslash, j becomes n + 1, hence the std::min below.
            size_t j = i + 1;
            while (j < n && s[j] != c)
                j += s[j] == '\\' ? size_t{2} : size_t{1};
            const auto body = s.substr (i + 1, std::min (j, n) - i - 1);
            const bool nonAscii = std::any_of (body.begin (), body.end (), [] (char b) { return (unsigned char) b >= 0x80; });
            tokens.push_back ({c == '"' ? Token::text : Token::other, unescape (body), c == '"' && nonAscii && !utf8Prefixed});
            utf8Prefixed = false;
            i = j + 1;
            continue;
        }
        if (std::isdigit ((unsigned char) c))
        {
            // The apostrophe is accepted as a digit separator; in 1'000 it would otherwise open a
            // character literal and swallow the code behind it.
            size_t j = i;
            while (j < n && (isIdentChar (s[j]) || s[j] == '.' || s[j] == '\''))
                ++j;
            tokens.push_back ({Token::other, s.substr (i, j - i)});
            i = j;
            continue;
        }
        // Later steps rely on these being one token: loops () takes a lone : for the colon of a
        // range-for, and split () would count the > of -> as a closing angle bracket.
        if (i + 1 < n && ((c == ':' && s[i + 1] == ':') || (c == '-' && s[i + 1] == '>')))
        {
            tokens.push_back ({Token::punct, s.substr (i, 2)});
            i += 2;
            continue;
        }
        tokens.push_back ({Token::punct, std::string (1, c)});
        ++i;
    }
    return tokens;
}

// An index past the end simply fails to match, so callers may look one token ahead unchecked.
// Texts never match: a literal that reads "(" must not pass for a bracket.
bool is (const Tokens& t, size_t i, const char* value) { return i < t.size () && t[i].kind != Token::text && t[i].value == value; }

// The index of the bracket matching the one at `at`: forwards from an opening bracket,
// backwards from a closing one; t.size () when there is none.
size_t matching (const Tokens& t, size_t at)
{
    // The token at `at` has to be a bracket, since its first character picks both partner and
    // direction. Only this one kind is counted. From the first bracket of ( a ( b ) ) depth runs
    // 1, 2, 1, 0, and the last index is returned.
    static const std::string opens = "([{", closes = ")]}";
    const char here = t[at].value[0];
    const bool forward = opens.find (here) != std::string::npos;
    const char other = forward ? closes[opens.find (here)] : opens[closes.find (here)];
    int depth = 0;
    for (size_t i = at; i < t.size (); i = forward ? i + 1 : i - 1) // i - 1 below zero ends the loop too
    {
        if (t[i].kind != Token::punct || t[i].value.size () != 1)
            continue;
        if (t[i].value[0] == here)
            ++depth;
        else if (t[i].value[0] == other && --depth == 0)
            return i;
    }
    return t.size ();
}

// A half-open stretch of token indexes, meaningful only together with the token list it was made
// from.
struct Range
{
    size_t begin, end;
};

// The top-level pieces between the brackets at open and close, split at commas.
std::vector<Range> split (const Tokens& t, size_t open, size_t close, bool angles)
{
    std::vector<Range> parts;
    // Nothing between the brackets means no piece at all rather than one empty piece, so f () has
    // zero arguments.
    if (close <= open + 1)
        return parts;
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open + 1; i < close; ++i)
    {
        if (t[i].kind != Token::punct)
            continue;
        const auto& v = t[i].value;
        // Parameter lists set angles, so that std::map<int, int> m stays one piece. Call arguments
        // leave it off: in f (a < b, c) the < is a comparison and would hide the comma.
        if (v == "(" || v == "[" || v == "{" || (angles && v == "<"))
            ++depth;
        else if (v == ")" || v == "]" || v == "}" || (angles && v == ">"))
            --depth;
        else if (v == "," && depth == 0)
        {
            parts.push_back ({start, i});
            start = i + 1;
        }
    }
    parts.push_back ({start, close});
    return parts;
}

const std::set<std::string>& keywords ()
{
    // Words that can stand before a round bracket, as in if (x) {, without naming a function being
    // defined.
    static const std::set<std::string> words{"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype",
                                             "alignof", "static_assert", "operator", "noexcept", "requires"};
    return words;
}

// Identifiers that only wrap a text on its way to the lookup.
bool isConversion (const std::string& word)
{
    return word == "juce" || word == "String" || word == "fromUTF8" || word == "toRawUTF8" || word == "std"
        || word == "string" || word == "c_str";
}

using Forwarders = std::map<std::string, std::set<size_t>>;

// A function or named lambda with its body. parameters has one entry per position, empty where no
// identifier was seen, because Forwarders refers to parameters by position. bodyBegin and bodyEnd
// are the indexes of the two braces.
struct Definition
{
    std::string name;
    bool lambda;
    std::vector<std::string> parameters;
    size_t bodyBegin, bodyEnd;
};

// Works backwards from bodies: each { is traced to a parameter list, and the token before that
// list tells a lambda from a function. Declarations without a body are not found this way.
std::vector<Definition> definitions (const Tokens& t)
{
    std::vector<Definition> found;
    for (size_t b = 0; b < t.size (); ++b)
    {
        if (!is (t, b, "{"))
            continue;
        // Back over qualifiers and a trailing return type to the parameter list.
        size_t j = b;
        int steps = 0;
        // The step limit bounds the walk, and tokens not expected between a parameter list and its
        // body end it early. If it runs off the front, j wraps round to a huge value, which the
        // test after the loop catches.
        while (j-- > 0 && steps++ < 12 && !is (t, j, ")"))
            if (t[j].kind == Token::text || is (t, j, ";") || is (t, j, "{") || is (t, j, "}") || is (t, j, "=")
                || is (t, j, ","))
                break;
        if (j >= t.size () || !is (t, j, ")"))
            continue;
        const size_t close = j;
        const size_t open = matching (t, close);
        if (open == 0 || open >= t.size ())
            continue;

        Definition d{{}, false, {}, b, matching (t, b)};
        if (is (t, open - 1, "]"))
        {
            // In auto tr = [&] (const char* s) { the partner of ] has = before it and tr before
            // that. A lambda that is not stored under a name is passed over, as no call could
            // refer to it.
            const auto capture = matching (t, open - 1);
            if (capture < 2 || capture >= t.size () || !is (t, capture - 1, "=") || t[capture - 2].kind != Token::identifier)
                continue;
            d.name = t[capture - 2].value;
            d.lambda = true;
        }
        else if (t[open - 1].kind == Token::identifier && keywords ().count (t[open - 1].value) == 0)
            d.name = t[open - 1].value;
        else
            continue;

        for (const auto& p : split (t, open, close, true))
        {
            std::string name;
            // The last identifier before a default value wins: const char* text = nullptr gives
            // text.
            for (size_t i = p.begin; i < p.end && !is (t, i, "="); ++i)
                if (t[i].kind == Token::identifier)
                    name = t[i].value;
            d.parameters.push_back (name);
        }
        found.push_back (std::move (d));
    }
    return found;
}

// The single parameter name an argument consists of, apart from conversions; empty otherwise.
std::string soleName (const Tokens& t, Range r)
{
    // juce::String (text) gives text, while a.b has two names and gives nothing. Other operators
    // give nothing either, since the value handed on would no longer be the parameter itself.
    std::string name;
    for (size_t i = r.begin; i < r.end; ++i)
    {
        if (t[i].kind == Token::text || t[i].kind == Token::other)
            return {};
        if (t[i].kind == Token::identifier && !isConversion (t[i].value))
        {
            if (!name.empty ())
                return {};
            name = t[i].value;
        }
        else if (t[i].kind == Token::punct && !(t[i].value == "(" || t[i].value == ")" || t[i].value == "::" || t[i].value == "."))
            return {};
    }
    return name;
}

// The range-for loops of a file: loop variable → the range it walks.
std::multimap<std::string, Range> loops (const Tokens& t)
{
    std::multimap<std::string, Range> found;
    for (size_t i = 0; i + 1 < t.size (); ++i)
    {
        if (t[i].kind != Token::identifier || t[i].value != "for" || !is (t, i + 1, "("))
            continue;
        const auto close = matching (t, i + 1);
        // A counting loop without a colon adds no entry. The name must stand right before the
        // colon, so a structured binding, which ends in ], is passed over. The stored range runs
        // from behind the colon up to the closing bracket.
        for (size_t c = i + 2; c < close; ++c)
            if (is (t, c, ":") && t[c - 1].kind == Token::identifier)
            {
                found.insert ({t[c - 1].value, {c + 1, close}});
                break;
            }
    }
    return found;
}

// The texts an argument hands on: its literals, both branches of a ternary, adjacent
// literals joined; literals inside other calls or compared with == are not texts.
std::vector<std::string> textsOf (const Tokens& t, Range r)
{
    // The first pass moves start behind the condition of a ternary: mode == "a" ? "On" : "Off"
    // leaves On and Off.
    int depth = 0;
    size_t start = r.begin;
    for (size_t i = r.begin; i < r.end; ++i)
    {
        if (is (t, i, "(") || is (t, i, "[") || is (t, i, "{"))
            ++depth;
        else if (is (t, i, ")") || is (t, i, "]") || is (t, i, "}"))
            --depth;
        else if (depth == 0 && is (t, i, "?"))
            start = i + 1;
    }
    // A text joined before the lookup is no key of any table: left to the reviewer.
    depth = 0;
    // Only a + outside brackets and behind the condition counts. The empty result is what later
    // lets scan () list the call in opaque.
    for (size_t i = start; i < r.end; ++i)
    {
        if (is (t, i, "(") || is (t, i, "[") || is (t, i, "{"))
            ++depth;
        else if (is (t, i, ")") || is (t, i, "]") || is (t, i, "}"))
            --depth;
        else if (depth == 0 && is (t, i, "+"))
            return {};
    }

    std::vector<std::string> texts;
    // One entry per open round bracket, telling whether a text at that depth counts. Conversions
    // and grouping brackets pass on the outer value; another call switches it off for everything
    // inside. So juce::String ("Save") gives Save and pick ("Save") gives nothing.
    std::vector<bool> allowed{true};
    for (size_t i = start; i < r.end; ++i)
    {
        if (is (t, i, "("))
        {
            const bool call = i > 0 && t[i - 1].kind == Token::identifier && !isConversion (t[i - 1].value);
            allowed.push_back (allowed.back () && !call);
            continue;
        }
        if (is (t, i, ")"))
        {
            // The bottom entry stays, so that a stray closing bracket cannot empty the stack that
            // back () reads.
            if (allowed.size () > 1)
                allowed.pop_back ();
            continue;
        }
        if (t[i].kind != Token::text)
            continue;
        std::string text;
        const size_t first = i;
        // Afterwards i stands on the first token behind the run, which the comparison test needs;
        // the --i below gives that token back to the loop.
        while (i < r.end && t[i].kind == Token::text)
            text += t[i++].value;
        // The tokenizer splits == and != into single characters, so a = before the text, or a = or
        // ! behind it, covers both operators on either side.
        const bool compared = (first > 0 && is (t, first - 1, "=")) || is (t, i, "=") || is (t, i, "!");
        if (allowed.back () && !compared)
            texts.push_back (text);
        --i;
    }
    return texts;
}
// Calls whose text arguments a user reads.
const std::set<std::string>& viewSinks ()
{
    static const std::set<std::string> names{"setText", "setButtonText", "setTooltip", "setTitle", "addItem", "addSectionHeader",
                                             "drawText", "drawFittedText", "drawMultiLineText", "setTextToShowWhenEmpty",
                                             "showMessageBoxAsync", "addTextEditor", "addButton", "setHelpText"};
    return names;
}

// The literals with a word of three letters or more among the arguments of the call whose
// bracket opens at `open`, outside calls of a forwarder; an editor's first argument is its id.
std::vector<std::string> untranslated (const Tokens& t, size_t open, const std::function<bool (const std::string&)>& forwards)
{
    const auto close = matching (t, open);
    const auto args = split (t, open, close, false);
    const bool firstIsId = open > 0 && t[open - 1].value == "addTextEditor";
    std::vector<std::string> texts;
    for (size_t a = firstIsId ? 1 : 0; a < args.size (); ++a)
        for (size_t i = args[a].begin; i < args[a].end; ++i)
        {
            if (t[i].kind == Token::identifier && is (t, i + 1, "(") && forwards (t[i].value))
            {
                // Jumps to the closing bracket of the forwarder's call, because texts in there do
                // reach the lookup.
                i = matching (t, i + 1);
                continue;
            }
            if (t[i].kind != Token::text)
                continue;
            std::string text;
            while (i < args[a].end && t[i].kind == Token::text)
                text += t[i++].value;
            --i;
            // Measures the longest run of letters on decoded characters, so that an accented
            // letter counts once and not per byte. "Save" reaches 4 and is kept; "%d px" reaches
            // only 2 and is dropped.
            int run = 0, longest = 0;
            for (const auto c : juce::String::fromUTF8 (text.data (), (int) text.size ()))
            {
                run = juce::CharacterFunctions::isLetter (c) ? run + 1 : 0;
                longest = std::max (longest, run);
            }
            if (longest >= 3)
                texts.push_back (text);
        }
    return texts;
}
} // namespace

TextScan::TextScan (const juce::File& root, Into into)
{
    // The map sorts the files by path, so the results do not depend on the order in which the
    // folder is listed.
    std::map<juce::String, std::string> sources;
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
    {
        const auto path = file.getRelativePathFrom (root);
        // This tests the start of the path, not a whole folder name: build-debug/x.cpp is left out
        // just like build/x.cpp.
        if (path.startsWith ("build") || path.startsWith ("tests") || path.startsWith ("bench") || path.startsWith ("fuzz")
            || path.startsWith ("."))
            continue;
        sources[path] = file.loadFileAsString ().toStdString ();
    }
    scan (sources, into);
}

// Scans sources already in memory. The keys still act as paths: their folder and a .h ending
// decide where a forwarder is known.
TextScan::TextScan (const std::map<juce::String, std::string>& sources, Into into) { scan (sources, into); }

void TextScan::scan (const std::map<juce::String, std::string>& sources, Into into)
{
    // What the passes need of one file. defs and loops hold indexes into tokens, so that list must
    // stay unchanged once they are made. local starts empty and receives the forwarding lambdas
    // during the search below.
    struct Source
    {
        juce::String path;
        Tokens tokens;
        std::vector<Definition> defs;
        Forwarders local;
        std::multimap<std::string, Range> loops;
    };
    std::vector<Source> files;
    for (const auto& [path, content] : sources)
    {
        auto tokens = tokenize (content);
        auto defs = definitions (tokens);
        auto walks = loops (tokens);
        files.push_back ({path, std::move (tokens), std::move (defs), {}, std::move (walks)});
    }

    // Functions of a header serve everywhere, those of a source file its folder, lambdas their file.
    global = {{"translate", {0}}, {"mark", {0}}};
    // With these as further starting points, a text handed to either call also lands in found,
    // which keeps it out of plainNonAscii.
    if (into == Into::translationOrUtf8Text)
        global.insert ({{"fromUTF8", {0}}, {"CharPointer_UTF8", {0}}});
    std::map<juce::String, Forwarders> shared;
    const auto folder = [] (const juce::String& path) { return path.upToLastOccurrenceOf ("/", false, false); };
    // Joins what the three scopes know about a name as seen from one file; an empty set means it
    // is no forwarder there. shared is captured by reference, so entries added during the search
    // count at once.
    const auto positions = [this, &shared, &folder] (const Source& f, const std::string& name) {
        std::set<size_t> all;
        if (const auto g = global.find (name); g != global.end ())
            all.insert (g->second.begin (), g->second.end ());
        if (const auto l = f.local.find (name); l != f.local.end ())
            all.insert (l->second.begin (), l->second.end ());
        if (const auto s = shared.find (folder (f.path)); s != shared.end ())
            if (const auto n = s->second.find (name); n != s->second.end ())
                all.insert (n->second.begin (), n->second.end ());
        return all;
    };

    // A function forwards its parameter when it hands it on where a forwarder takes its text;
    // repeated until no new forwarder appears.
    for (bool grew = true; grew;)
    {
        // Given void title (const char* s) { show (translate (s)); }, the inner call adds title at
        // position 0. A function passing its own parameter to title then follows, in this round or
        // the next. Entries are never removed and there are only so many parameters, so the loop
        // ends.
        grew = false;
        for (auto& f : files)
            for (const auto& d : f.defs)
                for (size_t k = d.bodyBegin; k < d.bodyEnd; ++k)
                {
                    if (f.tokens[k].kind != Token::identifier || !is (f.tokens, k + 1, "("))
                        continue;
                    const auto at = positions (f, f.tokens[k].value);
                    if (at.empty ())
                        continue;
                    const auto args = split (f.tokens, k + 1, matching (f.tokens, k + 1), false);
                    for (const auto p : at)
                    {
                        // A call may leave out trailing arguments that have default values.
                        if (p >= args.size ())
                            continue;
                        // Only an argument made of a single name can be a parameter. If it is the
                        // variable of a loop inside this body, the name of the range takes its
                        // place; the body limits matter because other functions may reuse the
                        // variable name.
                        auto name = soleName (f.tokens, args[p]);
                        // for (auto* t : texts) tr (t); forwards the texts
                        for (auto [l, end] = f.loops.equal_range (name); l != end; ++l)
                            if (l->second.begin >= d.bodyBegin && l->second.end < d.bodyEnd)
                                name = soleName (f.tokens, l->second);
                        // A function that calls its own name with the same position adds nothing
                        // new and is left out. The kind of definition picks the scope: lambda,
                        // header or source file. insert () reports true only for a new entry, and
                        // that alone asks for another round.
                        for (size_t q = 0; q < d.parameters.size () && !name.empty (); ++q)
                            if (d.parameters[q] == name && (d.name != f.tokens[k].value || q != p))
                                grew |= (d.lambda ? f.local : f.path.endsWith (".h") ? global : shared[folder (f.path)])[d.name]
                                            .insert (q)
                                            .second;
                    }
                }
    }

    for (const auto& f : files)
    {
        // Names standing for a text that comes from elsewhere; an argument made of just one of
        // them is not listed in opaque. Empty names must stay out: soleName () returns an empty
        // string for compound arguments, which would then match and never be listed.
        std::set<std::string> parameterNames;
        for (const auto& d : f.defs)
            for (const auto& name : d.parameters)
                if (!name.empty ())
                    parameterNames.insert (name);
        for (const auto& [name, range] : f.loops)
            parameterNames.insert (name);

        for (size_t k = 0; k < f.tokens.size (); ++k)
        {
            if (f.tokens[k].kind != Token::identifier || !is (f.tokens, k + 1, "("))
                continue;
            // Sinks are checked before the forwarder test below, which skips the rest for names
            // that forward nothing.
            if (viewSinks ().count (f.tokens[k].value) > 0)
                for (const auto& text : untranslated (f.tokens, k + 1, [&] (const std::string& name) { return !positions (f, name).empty (); }))
                    asWritten.addIfNotAlreadyThere (f.path + ": " + juce::String::fromUTF8 (text.data (), (int) text.size ()));
            const auto at = positions (f, f.tokens[k].value);
            if (at.empty ())
                continue;
            const auto close = matching (f.tokens, k + 1);
            const auto args = split (f.tokens, k + 1, close, false);
            for (const auto p : at)
            {
                if (p >= args.size ())
                    continue;
                auto texts = textsOf (f.tokens, args[p]);
                // for (auto* group : { "…", "…" }) tr (group);
                for (auto [l, end] = f.loops.equal_range (soleName (f.tokens, args[p])); l != end; ++l)
                    if (is (f.tokens, l->second.begin, "{"))
                        for (const auto& text : textsOf (f.tokens, l->second))
                            texts.push_back (text);
                for (const auto& text : texts)
                    found.insert (juce::String::fromUTF8 (text.data (), (int) text.size ()));
                if (!texts.empty () || parameterNames.count (soleName (f.tokens, args[p])) > 0)
                    continue;
                // A forwarder's own declaration also looks like a call. The tokens const or char
                // in the argument give it away, so translate (const char* text) is not listed.
                bool declaration = false;
                for (size_t i = args[p].begin; i < args[p].end; ++i)
                    declaration |= f.tokens[i].value == "const" || f.tokens[i].value == "char";
                if (declaration)
                    continue;
                // Puts the argument together again for the report, with a space only before
                // identifiers: names[i] is shown as names[ i].
                std::string call;
                for (size_t i = args[p].begin; i < args[p].end; ++i)
                    call += (call.empty () || f.tokens[i].kind != Token::identifier ? "" : " ") + f.tokens[i].value;
                opaque.add (f.path + ": " + f.tokens[k].value + " (" + juce::String::fromUTF8 (call.c_str ()) + ")");
            }
        }
    }

    // Has to wait until all calls are visited, since a text in one file may be looked up in a
    // later one.
    for (const auto& f : files)
        for (size_t i = 0; i < f.tokens.size (); ++i)
        {
            if (f.tokens[i].kind != Token::text)
                continue;
            // Adjacent literals are joined as in textsOf (), or the result could not be compared
            // with found. One piece with a directly typed non-ASCII character is enough to set
            // written. The token ending the run is no text, so the outer ++i may step over it.
            std::string text;
            bool written = false;
            for (; i < f.tokens.size () && f.tokens[i].kind == Token::text; ++i)
            {
                text += f.tokens[i].value;
                written |= f.tokens[i].writtenNonAscii;
            }
            if (const auto asText = juce::String::fromUTF8 (text.data (), (int) text.size ()); written && found.count (asText) == 0)
                plainNonAscii.addIfNotAlreadyThere (f.path + ": " + asText);
        }
}

// Lists only the global forwarders, one entry per position, such as translate/0. Those known to a
// folder or a single file are gone once scan () returns.
juce::StringArray TextScan::forwarders () const
{
    juce::StringArray names;
    for (const auto& [name, at] : global)
        for (const auto p : at)
            names.add (juce::String (name) + "/" + juce::String ((int) p));
    return names;
}

juce::String TextScan::quoted (const juce::String& text)
{
    juce::String out ("\"");
    for (auto p = text.getCharPointer (); !p.isEmpty ();)
    {
        const auto c = p.getAndAdvance ();
        if (c == '"' || c == '\\')
            out << '\\' << juce::String::charToString (c);
        else if (c == '\n')
            out << "\\n";
        else if (c == '\t')
            out << "\\t";
        else if (c == '\r')
            out << "\\r";
        else if (c < 0x20)
            out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            out << juce::String::charToString (c);
    }
    return out + "\"";
}

juce::String TextScan::toJson () const
{
    juce::String json ("[\n");
    size_t i = 0;
    // ++i counts the entries written so far, so each line but the last gets a comma, as JSON
    // allows no trailing one. With nothing found the result is an empty array.
    for (const auto& text : found)
        json << " " << quoted (text) << (++i < found.size () ? ",\n" : "\n");
    return json + "]\n";
}
