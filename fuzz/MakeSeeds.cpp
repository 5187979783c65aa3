// Writes the seed inputs of one fuzz target into a folder: small valid files of every kind the
// target reads, made with the framework's writers, libpng, TurboJPEG and, when installed, lame.
// Usage: kavro_fuzz_seeds TARGET FOLDER

#include "look/ThemeManager.h"
#include "tests/gif/GifFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <png.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Set once by main before a seed function runs. Both save overloads and the file handling for
// metaflac and lame resolve names against it, so nothing here works before that assignment.
juce::File folder;

// JUCE deletes the file instead of writing an empty one when size is 0. An encoder that failed and
// returned no bytes therefore leaves no seed, and removes one of that name from an earlier run.
void save (const juce::String& name, const void* data, std::size_t size) { folder.getChildFile (name).replaceWithData (data, size); }
void save (const juce::String& name, const Bytes& b) { save (name, b.data(), b.size()); }

// Channel c runs its main sine at c + 1 times the base rate, so the channels differ and a swapped
// or merged channel shows. The amplitudes add up to 0.5 at most, which keeps the samples clear of
// clipping.
juce::AudioBuffer<float> tone (int channels, int frames)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, 0.4f * (float) std::sin (0.05 * i * (c + 1)) + 0.1f * (float) std::sin (0.31 * i));
    return b;
}

// Encodes a tone in memory. The result is empty when the format refuses the combination of rate,
// channels and bits.
Bytes writeAudio (juce::AudioFormat& format, int channels, int bits, int frames, double rate = 44100.0,
                  const juce::StringPairArray& metadata = {})
{
    juce::MemoryBlock block;
    {
        // A raw pointer because ownership depends on the next call: a writer that gets created
        // owns the stream and deletes it, while after a null return it is still ours to delete.
        // The inner scope matters too: destroying the writer completes the header and trims the
        // block to its written length, so the bytes may be read only after it closes.
        auto* out = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, rate, (unsigned) channels, bits, metadata, 0));
        if (writer == nullptr)
        {
            delete out;
            return {};
        }
        writer->writeFromAudioSampleBuffer (tone (channels, frames), 0, frames);
    }
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

// The kind is one format's name, or "all" to put the seeds of the five formats side by side in one
// folder. File names must therefore differ across the formats as well as within one.
void audioSeeds (const juce::String& kind)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const bool all = kind == "all";
    if (kind == "wav" || all)
    {
        juce::StringPairArray meta;
        // Only stereo16.wav gets this metadata, so the other WAV seeds stay plain. The title holds
        // a two-byte UTF-8 character to take the readers beyond ASCII.
        meta.set (juce::WavAudioFormat::bwavDescription, "seed");
        meta.set (juce::WavAudioFormat::riffInfoTitle, juce::String::fromUTF8 ("Seed \xc3\xa4"));
        meta.set (juce::WavAudioFormat::riffInfoArtist, "Band");
        save ("mono8.wav", writeAudio (wav, 1, 8, 2000));
        save ("stereo16.wav", writeAudio (wav, 2, 16, 2000, 48000.0, meta));
        save ("stereo24.wav", writeAudio (wav, 2, 24, 1500));
        save ("float.wav", writeAudio (wav, 2, 32, 1000));
        save ("six.wav", writeAudio (wav, 6, 16, 500));
    }
    if (kind == "aiff" || all)
    {
        save ("mono16.aiff", writeAudio (aiff, 1, 16, 2000));
        save ("stereo24.aiff", writeAudio (aiff, 2, 24, 1500));
        save ("stereo8.aiff", writeAudio (aiff, 2, 8, 1500, 22050.0));
        // Text chunks after the sound data, the form's size grown to hold them.
        auto named = writeAudio (aiff, 1, 16, 1000);
        // Twelve bytes a chunk: four of name, four of big-endian length, four of text. The count
        // is written out because strlen would stop at the first zero. The literals are split after
        // \x04 since the B and a of "Band" are hex digits and would be read into the escape.
        for (const char* chunk : { "NAME\0\0\0\x04" "Seed", "AUTH\0\0\0\x04" "Band" })
            named.insert (named.end(), chunk, chunk + 12);
        // A FORM size leaves out the eight bytes of its own name and size field. It sits
        // big-endian in bytes 4 to 7, so i = 0 takes the top byte with a shift of 24.
        const auto formSize = (std::uint32_t) named.size() - 8;
        for (int i = 0; i < 4; ++i)
            named[(std::size_t) (4 + i)] = (std::uint8_t) (formSize >> (8 * (3 - i)));
        save ("named.aiff", named);
    }
    if (kind == "flac" || all)
    {
        save ("mono16.flac", writeAudio (flac, 1, 16, 5000));
        save ("stereo24.flac", writeAudio (flac, 2, 24, 5000, 96000.0));
        save ("stereo16.flac", writeAudio (flac, 2, 16, 9000));
        save ("tagged.flac", writeAudio (flac, 2, 16, 3000));
        const auto tagged = folder.getChildFile ("tagged.flac").getFullPathName().quoted();
        // metaflac edits the file in place, so it has to be on disk first. If the tool is absent
        // or fails, the file is deleted rather than left under a name that promises tags.
        if (std::system (("metaflac --set-tag=TITLE=Seed --set-tag=ARTIST=Band " + tagged + " 2>/dev/null").toRawUTF8()) != 0)
            folder.getChildFile ("tagged.flac").deleteFile();
    }
    if (kind == "ogg" || all)
    {
        save ("mono.ogg", writeAudio (ogg, 1, 16, 6000));
        save ("stereo.ogg", writeAudio (ogg, 2, 16, 6000, 48000.0));
    }
    if (kind == "mp3" || all)
    {
        // lame makes them from a WAV seed; without lame the target starts from nothing.
        const auto source = folder.getChildFile ("source.tmp.wav");
        // lame gets its input as a file, so the PCM goes to a temporary WAV in the seed folder. It
        // is deleted after the loop, or it would be counted and used as a seed itself.
        const auto pcm = writeAudio (wav, 2, 16, 8000);
        source.replaceWithData (pcm.data(), pcm.size());
        // One seed for each line of options: constant and variable bit rate, mono, joint stereo
        // without the info frame, a lower sample rate, then ID3v2 in UTF-16 and ID3v1 tags.
        const char* options[] = { "-b 128", "-V 4", "-m m -b 32", "-m j -b 64 -t", "--resample 22.05 -b 32",
                                  "-b 32 --tt Seed --ta Band --id3v2-only --id3v2-utf16", "-b 32 --id3v1-only --tt Seed --ta Band" };
        int n = 0;
        for (auto* o : options)
        {
            const auto target = folder.getChildFile ("seed" + juce::String (n++) + ".mp3");
            const auto command = juce::String ("lame --quiet ") + o + " " + source.getFullPathName().quoted() + " " + target.getFullPathName().quoted();
            // A failed run may leave a partial file, so the target is removed. The number has
            // already moved on, so seed3.mp3 stands for the same options whether or not the others
            // worked.
            if (std::system (command.toRawUTF8()) != 0)
                target.deleteFile();
        }
        source.deleteFile();
    }
}

// Encodes a fixed byte pattern through libpng's simplified API, so the same arguments give the
// same pixels in each run. A failure gives an empty result, for which save writes no file.
Bytes encodePng (int w, int h, png_uint_32 format)
{
    png_image image {};
    // libpng rejects the image if the version is not set; the other fields it looks at must be
    // zero, which the braces above see to.
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32) w;
    image.height = (png_uint_32) h;
    image.format = format;
    // The stride counts components, not bytes, while the buffer size is in bytes. For the 16-bit
    // linear formats the two differ: 6 by 6 gray with alpha has a stride of 12 and a buffer of 144
    // bytes.
    const auto stride = PNG_IMAGE_ROW_STRIDE (image);
    const auto component = PNG_IMAGE_PIXEL_COMPONENT_SIZE (format);
    std::vector<std::uint8_t> pixels ((std::size_t) PNG_IMAGE_BUFFER_SIZE (image, stride));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (std::uint8_t) (i * 37 + i / 7);
    png_alloc_size_t size = 0;
    // Called twice: with no memory it only reports the size needed, then the second call writes
    // into a buffer of that size and sets size to the bytes really used.
    if (! png_image_write_to_memory (&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        return {};
    Bytes out (size);
    if (! png_image_write_to_memory (&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        return {};
    out.resize (size);
    juce::ignoreUnused (component);
    return out;
}

// Encodes a fixed byte pattern at quality 80; the result is empty if the compressor refuses the
// arguments. The subsampling has to suit the pixel format, as gray goes with TJSAMP_GRAY below.
Bytes encodeJpeg (int w, int h, int pixelFormat, int subsampling, int flags)
{
    auto* tj = tjInitCompress();
    std::vector<unsigned char> pixels ((std::size_t) (w * h * tjPixelSize[pixelFormat]));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (unsigned char) (i * 13 + i / 5);
    // A null pointer with size 0 lets TurboJPEG allocate the output itself. That buffer must go
    // back through tjFree, after its bytes were copied into out.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (tjCompress2 (tj, pixels.data(), w, 0, h, pixelFormat, &jpeg, &size, subsampling, 80, flags) == 0)
        out.assign (jpeg, jpeg + size);
    tjFree (jpeg);
    tjDestroy (tj);
    return out;
}

void pictureSeeds (const juce::String& kind)
{
    if (kind == "png")
    {
        save ("rgb.png", encodePng (17, 9, PNG_FORMAT_RGB));
        save ("rgba.png", encodePng (8, 8, PNG_FORMAT_RGBA));
        save ("gray.png", encodePng (5, 30, PNG_FORMAT_GRAY));
        // The LINEAR formats give 16 bits a component, the others 8.
        save ("grayalpha16.png", encodePng (6, 6, PNG_FORMAT_LINEAR_Y_ALPHA));
        save ("rgb16.png", encodePng (4, 3, PNG_FORMAT_LINEAR_RGB));
    }
    if (kind == "jpeg")
    {
        // At 4:2:0 a coding unit covers 16 by 16 pixels, so 33 by 17 leaves one column and one row
        // over and makes the decoder handle partly filled units at both edges.
        save ("420.jpg", encodeJpeg (33, 17, TJPF_RGB, TJSAMP_420, 0));
        save ("444.jpg", encodeJpeg (16, 16, TJPF_RGB, TJSAMP_444, 0));
        save ("gray.jpg", encodeJpeg (20, 8, TJPF_GRAY, TJSAMP_GRAY, 0));
        save ("progressive.jpg", encodeJpeg (24, 24, TJPF_RGB, TJSAMP_422, TJFLAG_PROGRESSIVE));
        save ("cmyk.jpg", encodeJpeg (12, 12, TJPF_CMYK, TJSAMP_444, 0));
    }
}

void xmlSeeds()
{
    // The ampersand in the name has to be escaped in the written XML, so a reader of this seed
    // must undo that.
    auto theme = ThemeManager::toXml (ThemeManager::current(), "Seed & Co");
    theme->setAttribute ("renderStyle", 3);
    // The temporary string lives until the end of this statement, which keeps the raw pointer
    // valid during the save. The byte count comes from a second, equal serialisation and leaves
    // out the terminator.
    save ("theme.kavrotheme", theme->toString().toRawUTF8(), theme->toString().getNumBytesAsUTF8());
    // One document with many syntax features: byte order mark, DOCTYPE with an entity, comment,
    // both quote styles, named, decimal and hex references, CDATA, a processing instruction and
    // multi-byte text.
    const char* features = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a [<!ENTITY e \"x\">]>\n"
                           "<!-- note --><a x='1.5e3' y=\"&lt;&#65;&#x42;&amp;\"><b/><![CDATA[<raw>]]>text &quot;\xc3\xa4\"<?pi x?>"
                           "<c n=\"-12\">\xe2\x82\xac</c></a>\n";
    save ("features.xml", features, std::strlen (features));
}

// Builds a tag of one APIC frame and no audio. The frame body is a text encoding byte, the MIME
// type with its zero, a picture type byte, the description "c" with its zero, then the picture.
Bytes id3WithPicture (const Bytes& picture, int version)
{
    Bytes frame { 0 };
    const char* mime = "image/png";
    frame.insert (frame.end(), mime, mime + std::strlen (mime));
    frame.push_back (0);
    frame.push_back (3);
    frame.push_back ('c');
    frame.push_back (0);
    frame.insert (frame.end(), picture.begin(), picture.end());
    Bytes tag { 'I', 'D', '3', (std::uint8_t) version, 0, 0 };
    // The tag size counts the frame with its ten-byte header but not the tag's own ten bytes. It
    // is synchsafe in both versions, seven bits to a byte: 200 becomes 0, 0, 1, 72. The frame size
    // further down differs: 200 is 0, 0, 1, 72 in version 4 but 0, 0, 0, 200 in version 3.
    const auto size = frame.size() + 10;
    for (int s = 21; s >= 0; s -= 7)
        tag.push_back ((std::uint8_t) ((size >> s) & 0x7f));
    tag.insert (tag.end(), { 'A', 'P', 'I', 'C' });
    for (int i = 3; i >= 0; --i) // synchsafe in version 4, plain big-endian in version 3
        tag.push_back ((std::uint8_t) (version == 4 ? (frame.size() >> (7 * i)) & 0x7f : (frame.size() >> (8 * i)) & 0xff));
    // The two flag bytes, which complete the ten-byte frame header counted above.
    tag.push_back (0);
    tag.push_back (0);
    tag.insert (tag.end(), frame.begin(), frame.end());
    return tag;
}

// Builds the stream marker and one PICTURE block, without audio. All numbers inside the block are
// 32-bit big-endian, whereas the block's own length has 24 bits.
Bytes flacWithPicture (const Bytes& picture)
{
    Bytes block;
    const auto be32 = [&block] (std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            block.push_back ((std::uint8_t) (v >> s));
    };
    be32 (3);
    // The length of the MIME text below; the two must change together, as must the count in the
    // insert.
    be32 (10);
    const char* mime = "image/jpeg";
    block.insert (block.end(), mime, mime + 10);
    // An empty description, followed by four zero words for width, height, depth and colour count.
    be32 (0);
    for (int i = 0; i < 4; ++i)
        be32 (0);
    be32 ((std::uint32_t) picture.size());
    block.insert (block.end(), picture.begin(), picture.end());
    // The top bit of 0x86 marks the last metadata block, and the remaining 6 is the type for a
    // picture. The three length bytes after it do not count this four-byte header.
    Bytes out { 'f', 'L', 'a', 'C', 0x86 };
    out.push_back ((std::uint8_t) (block.size() >> 16));
    out.push_back ((std::uint8_t) (block.size() >> 8));
    out.push_back ((std::uint8_t) block.size());
    out.insert (out.end(), block.begin(), block.end());
    return out;
}

Bytes mp4WithPicture (const Bytes& picture)
{
    Bytes data { 0, 0, 0, 13, 0, 0, 0, 0 };
    data.insert (data.end(), picture.begin(), picture.end());
    // An atom's size includes its own eight bytes of size and type, plus four bytes of version and
    // flags for a full box. The eight-byte ftyp body below gives a size of 16.
    const auto atom = [] (const char* type, const Bytes& body, bool fullBox = false) {
        Bytes a;
        const auto size = (std::uint32_t) (8 + body.size() + (fullBox ? 4 : 0));
        for (int s = 24; s >= 0; s -= 8)
            a.push_back ((std::uint8_t) (size >> s));
        a.insert (a.end(), type, type + 4);
        if (fullBox)
            a.insert (a.end(), { 0, 0, 0, 0 });
        a.insert (a.end(), body.begin(), body.end());
        return a;
    };
    Bytes file = atom ("ftyp", { 'M', '4', 'A', ' ', 0, 0, 0, 0 });
    // Nested from the inside out, because each size needs the finished body. Of these atoms, meta
    // is the full box; without its four extra bytes a reader would look for ilst at the wrong
    // offset.
    const auto moov = atom ("moov", atom ("udta", atom ("meta", atom ("ilst", atom ("covr", atom ("data", data))), true)));
    file.insert (file.end(), moov.begin(), moov.end());
    return file;
}

void coverSeeds()
{
    // Should an encoder fail, its picture is empty and the containers are still built, around zero
    // picture bytes.
    const auto png = encodePng (9, 7, PNG_FORMAT_RGB);
    const auto jpeg = encodeJpeg (16, 16, TJPF_RGB, TJSAMP_420, 0);
    save ("id3v3.mp3", id3WithPicture (png, 3));
    save ("id3v4.mp3", id3WithPicture (jpeg, 4));
    save ("picture.flac", flacWithPicture (jpeg));
    save ("cover.m4a", mp4WithPicture (png));
}

void stemSeeds()
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    // Eight channels are also the most a FLAC stream can carry.
    save ("stems.flac", writeAudio (flac, 8, 24, 3000));
    save ("stems.wav", writeAudio (wav, 8, 24, 1000));
}

void gifSeeds()
{
    const auto still = giffixture::animation (7, 5, 1, 0, giffixture::movingBands());
    const auto bands = giffixture::animation (33, 17, 4, 4, giffixture::movingBands (0.4f));
    // Diagonal stripes on every third pixel. Raising f by one moves them one pixel to the left, so
    // neighbouring frames differ over the whole picture.
    const auto dots = giffixture::animation (16, 16, 3, 10, [] (int f, int x, int y) { return ((x + y + f) % 3) == 0 ? juce::Colours::red : juce::Colours::black; });
    save ("still.gif", still.getData(), still.getSize());
    save ("bands.gif", bands.getData(), bands.getSize());
    save ("dots.gif", dots.getData(), dots.getSize());
}
// For text without zero bytes: strlen ends at the first one, and the terminator is not written.
void saveText (const juce::String& name, const char* text) { save (name, text, std::strlen (text)); }

// Small valid inputs of the readers of text, JSON, settings, archives and waveform blobs.
void gateSeeds (const juce::String& target)
{
    const char* isf = "/*{\n \"DESCRIPTION\": \"Seed \xc3\xa4\",\n \"CATEGORIES\": [\"Generator\"],\n"
                      " \"INPUTS\": [{\"NAME\": \"amount\", \"TYPE\": \"float\", \"DEFAULT\": 0.5, \"MIN\": 0, \"MAX\": 1},\n"
                      "  {\"NAME\": \"steps\", \"TYPE\": \"long\", \"DEFAULT\": 3, \"VALUES\": [1, 2, 3], \"LABELS\": [\"a\", \"b\", \"c\"]},\n"
                      "  {\"NAME\": \"centre\", \"TYPE\": \"point2D\", \"DEFAULT\": [0.5, 0.5]},\n"
                      "  {\"NAME\": \"tint\", \"TYPE\": \"color\", \"DEFAULT\": [1, 0.5, 0, 1]}],\n"
                      " \"PASSES\": [{\"TARGET\": \"buf\", \"PERSISTENT\": true, \"WIDTH\": \"$WIDTH/2\"}, {}]\n}*/\n"
                      "float noise1 (float x) { return fract (sin (x) * 43758.5); }\n"
                      "void mainImage (out vec4 fragColor, in vec2 fragCoord)\n{\n    fragColor = vec4 (noise1 (fragCoord.x));\n}\n"
                      "void main () { mainImage (gl_FragColor, gl_FragCoord.xy); }\n";
    const char* manifest = "{\"version\": \"1.7.0\", \"notes\": \"Neu: \\u00e4 \\ud83c\\udfb5\", \"date\": \"2024-05-01\", \"url\": \"https://x/a.zip\",\n"
                           " \"platforms\": {\"linux\": {\"url\": \"https://x/l.zip\", \"sha256\": \"00ff\", \"signature\": \"ab\"}}, \"size\": 12345}";
    const char* scene = "{\"id\": \"s1\", \"name\": \"Szene\", \"layers\": [{\"id\": \"L1\", \"opacity\": 0.5, \"visible\": true, \"blend\": 2,\n"
                        " \"instance\": {\"id\": \"I1\", \"scriptId\": \"x\", \"params\": {\"amount\": 0.25}, \"mappings\": [], \"seed\": 7}}],\n"
                        " \"items\": [{\"sceneId\": \"s1\", \"seconds\": 8, \"beats\": 16}], \"width\": 1920, \"height\": 1080}";
    if (target == "text")
    {
        // An ID3v2.3 tag of a Latin-1 title and a UTF-16 artist, for the tag readers.
        static const std::uint8_t tag[] = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 34, 'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 0, 'S', 'e', 'e',
                                            0xe9, 'T', 'P', 'E', '1', 0, 0, 0, 9, 0, 0, 1, 0xff, 0xfe, 'B', 0, 0xe4, 0, 0, 0 };
        // The header's size of 34 is the two frames with their ten-byte headers: 15 for the title
        // and 19 for the artist. "text" then goes on into the branch below and gets the page and
        // the mixed text as well.
        save ("tag.id3", tag, sizeof (tag));
    }
    if (target == "text" || target == "html")
    {
        saveText ("page.html", "<h1>Neu</h1><p>Text mit <b>fett</b> &amp; <i>kursiv</i> &#8364; <a href=\"https://x\">Link</a></p>"
                               "<ul><li>\xc3\xa4</li></ul><img src=\"https://x/a.png\"><br>\xf0\x9f\x8e\xb5");
        // After a valid euro sign come a lone lead byte, an overlong form, an encoded surrogate
        // and a four-byte character cut after three bytes.
        saveText ("mixed.txt", "ok \xe2\x82\xac \xcc \xe0\x9a\x9b \xed\xa0\x80 \xf0\x9f\x8e");
    }
    else if (target == "json" || target == "manifest")
    {
        saveText ("manifest.json", manifest);
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. The string at
        // the end goes through JSON's short escapes.
        saveText ("nested.json", "[[[{\"a\": [1, -2.5e-3, 9007199254740993, true, false, null, \"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]}]]]");
    }
    else if (target == "records")
        saveText ("scene.json", scene);
    else if (target == "isf")
        saveText ("seed.fs", isf);
    else if (target == "cube")
        saveText ("seed.cube", "TITLE \"x\"\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    else if (target == "base64")
    {
        // Even first byte: a base-64 text; odd: a plug-in state as its host writes it.
        const char processor[] = { 1, 2, 3, 'a', 'b' };
        // JUCE's own form of base-64, not the standard one: the byte count in decimal, a dot, then
        // the characters. The second text below puts -1 where that count belongs.
        const auto block = juce::MemoryBlock (processor, sizeof (processor)).toBase64Encoding().toStdString();
        for (const auto& [name, text] : { std::pair<const char*, std::string> ("block.txt", block), { "claimed.txt", "-1.AAAAAAAAAAAA" } })
        {
            // The zero byte in front is even and so marks a base-64 text; the states further down
            // begin with 1.
            const auto input = std::string (1, '\0') + text;
            save (name, input.data(), input.size());
        }
        const std::pair<const char*, std::string> states[] = {
            { "state.bin", "<VST3PluginState><IComponent>" + block + "</IComponent><IEditController>0.</IEditController></VST3PluginState>" },
            // An element after text that holds elements or long attributes, with line breaks.
            { "mixed.bin", "<VST3PluginState>\r\n<IComponent>" + block + "</IComponent>x\r<Extra a=\"" + std::string (70, 'a')
                               + "\" b=\"&#13;\"><c/>y</Extra></VST3PluginState>" },
        };
        for (const auto& [name, xml] : states)
        {
            juce::MemoryOutputStream state;
            state.writeByte (1);
            // After the marker byte this is the layout of JUCE's copyXmlToBinary: a magic number,
            // the length, the text and a closing zero, with both numbers little-endian. The length
            // leaves out the zero, while the write takes size() + 1 bytes to include it.
            state.writeInt (0x21324356);
            state.writeInt ((int) xml.size());
            state.write (xml.data(), xml.size() + 1);
            save (name, state.getData(), state.getDataSize());
        }
    }
    else if (target == "settings" || target == "salvage")
    {
        // Three ways a setting is stored: a plain attribute, a nested element, and JSON with its
        // quotes escaped.
        saveText ("seed.settings", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"deckView\" val=\"4\"/>\n"
                                   "  <VALUE name=\"activeColours\"><KavroTheme name=\"x\"><Colour name=\"a\" argb=\"ff00ff00\"/></KavroTheme></VALUE>\n"
                                   "  <VALUE name=\"vfxMidi\" val=\"[{&quot;cc&quot;: 7}]\"/>\n</PROPERTIES>\n");
        // References to control characters, to a noncharacter and to half a surrogate pair, then a
        // value whose element mixes text, a child and CDATA.
        saveText ("references.settings", "<PROPERTIES><VALUE name=\"f\" val=\"/a&#1;&#x1F;&#xFFFE;&#xD800;&lt;3\"/>"
                                         "<VALUE name=\"x\"><a>t<b c=\"&#9;\">u&#10;</b>v<![CDATA[<w>]]></a></VALUE></PROPERTIES>");
        // Ends inside the third value, with neither its quote nor the closing tags, as a file cut
        // short would.
        saveText ("cut.settings", "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE name=\"b\" val=\"&#0;\"/><VALUE name=\"c\" val=\"3");
        // The end tag of a value held as elements damaged, and the "/" of a value inside one lost.
        saveText ("end-tag.settings", "<PROPERTIES>\r\n  <VALUE name=\"t\">\r\n    <KavroTheme name=\"x\"/>\r\n  </VA\xffUE>\r\n"
                                      "  <VALUE name=\"n\">\r\n    <VALUE name=\"a\" val=\"1\">\r\n  </VALUE>\r\n"
                                      "  <VALUE name=\"w\" val=\"100 80\"/>\r\n</PROPERTIES>\r\n");
        // Texts: an odd first byte, then three bytes for each character, zero between texts.
        const std::uint8_t texts[] = { 1, 0, 0, 'k', 0, 0, 0, 0, 0, '<', 0, 0, '3', 0, 0xd8, 0, 0, 0, 1, 0x10, 0xff, 0xff, 0, 0xff, 0xfe };
        // The triples are big-endian code points. They spell "k", then a zero triple as separator,
        // then "<3" followed by U+D800, U+0001, U+10FFFF and U+FFFE.
        save ("texts.bin", texts, sizeof (texts));
    }
    else if (target == "zip")
    {
        juce::ZipFile::Builder builder;
        const juce::String text ("void main () {}\n");
        // The builder takes ownership of the streams. Level 9 gives a deflated entry and level 0 a
        // stored one, the latter inside a subfolder, so the unpacker meets both methods and has to
        // create a directory.
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, "visual.fs", {});
        builder.addEntry (new juce::MemoryInputStream ("{}", 2, true), 0, "presets/a.json", {});
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        save ("seed.zip", out.getData(), out.getDataSize());
    }
    else if (target == "waveform")
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x4B565242);
        out.writeInt (3);
        out.writeDouble (86.0);
        out.writeDouble (0.01);
        // Must equal the inner loop's bound, as the 2 further down must match the floats after it.
        // Integers are written little-endian, and the blob comes to 56 bytes.
        out.writeInt (4);
        for (int band = 0; band < 4; ++band)
            for (int i = 0; i < 4; ++i)
                out.writeByte ((char) (band * 10 + i));
        out.writeInt (2);
        out.writeFloat (0.5f);
        out.writeFloat (1.0f);
        save ("v3.blob", out.getData(), out.getDataSize());
    }
}
// Arguments (separated by NUL) and file names as they come from old disks and shells.
void nameSeeds (const juce::String& target)
{
    // Names that are not valid UTF-8: a single byte 0x80, overlong forms, and a lead byte with
    // nothing after it.
    const std::string windows1252 = "Preis 5\x80 Theme.kavrotheme", overlong = "\xc0\x80\xe0\x9a\x9b", lone = "Caf\xea";
    if (target == "commandline")
    {
        // The strings with zeros between their arguments need an explicit length, or they would
        // end at the first one. Edit text and count together: 9 + 1 + 15 + 1 + 21 + 1 + 8 = 56.
        const std::string lines[] = {
            "--themefile=" + windows1252,
            std::string ("--decks=4\0--size=1280x720\0--snapshot=/tmp/a.png\0--page=3", 56),
            std::string ("--install-status\0--jogbg=\"/tmp/b b.gif\"\0--striptracks=", 54),
            "--gif-probe=" + overlong,
            "--automix-benchmark=" + lone,
        };
        int n = 0;
        for (const auto& line : lines)
            save ("args" + juce::String (n++), line.data(), line.size());
    }
    else
    {
        // The odd names are the content of the seeds, while the files themselves are called name0,
        // name1 and so on, so the file system does not have to accept them.
        const std::string names[] = { windows1252, overlong, lone, "Tr\xc3\xa4nen \xe2\x82\xac.mp3", "~home.mp3", ".hidden" };
        int n = 0;
        for (const auto& name : names)
            save ("name" + juce::String (n++), name.data(), name.size());
    }
}

// Recordings in the recorder's settings (two channels, 24 bits), finished and as a kill leaves
// them: an unfinished FLAC stream header, a WAV header from an earlier flush, a cut frame,
// zeros after the audio, and a finished file with a chunk or a tag after its audio.
void recordingSeeds()
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    // Overwrites four bytes in place, low byte first as RIFF wants it. The caller has to make sure
    // that at + 4 lies within the buffer.
    const auto put32 = [] (Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + (std::size_t) i] = (std::uint8_t) (v >> (8 * i));
    };
    const auto wavBytes = writeAudio (wav, 2, 24, 9000, 48000.0);
    const auto flacBytes = writeAudio (flac, 2, 24, 20000, 48000.0);
    // The patches below reach byte 103 of the WAV, where its data size ends, and byte 41 of the
    // FLAC, where STREAMINFO ends. A shorter or empty result would be indexed out of range.
    if (wavBytes.size() < 104 || flacBytes.size() < 42)
        return;
    save ("finished.wav", wavBytes);
    save ("finished.flac", flacBytes);

    auto killedWav = wavBytes;
    // The header claims 3000 of the 9000 frames, six bytes each: 18000 bytes of data and 96 more
    // for the RIFF size. Cutting 1001 bytes, no multiple of six, ends the file inside a frame.
    put32 (killedWav, 4, 96 + 3000 * 6), put32 (killedWav, 100, 3000 * 6);
    killedWav.resize (killedWav.size() - 1001);
    save ("killed.wav", killedWav);

    auto unfinished = flacBytes;
    // STREAMINFO starts at byte 8. Zeroed here are the frame sizes in bytes 12 to 17, the 36-bit
    // sample count from the low half of byte 21 to byte 25, and the MD5 up to byte 41. Zero means
    // unknown for these. The high half of byte 21 belongs to the bit depth and has to stay.
    std::fill (unfinished.begin() + 12, unfinished.begin() + 18, 0);
    unfinished[21] &= 0xf0;
    std::fill (unfinished.begin() + 22, unfinished.begin() + 42, 0);
    auto cut = unfinished;
    cut.resize (cut.size() * 2 / 3);
    save ("killed.flac", cut);
    auto zeros = cut;
    zeros.resize (zeros.size() + 4096, 0);
    save ("zeros.flac", zeros);

    auto listed = wavBytes;
    // The list's size of 14 is INFO, INAM, a four-byte length and two letters; with the eight-byte
    // chunk header that makes the 22 bytes inserted. The RIFF size is then rewritten to cover
    // them.
    const char list[] = "LIST\x0e\0\0\0INFOINAM\x02\0\0\0ab";
    listed.insert (listed.end(), list, list + 22);
    put32 (listed, 4, (std::uint32_t) listed.size() - 8);
    save ("listed.wav", listed);
    auto tagged = flacBytes;
    const char tag[] = "TAGSeed";
    tagged.insert (tagged.end(), tag, tag + 7);
    // An ID3v1 tag is 128 bytes, so the seven written here are filled up with zeros.
    tagged.resize (flacBytes.size() + 128, 0);
    save ("tagged.flac", tagged);
    auto taggedUnfinished = unfinished;
    taggedUnfinished.insert (taggedUnfinished.end(), tag, tag + 7);
    taggedUnfinished.resize (unfinished.size() + 128, 0);
    save ("tagged-unfinished.flac", taggedUnfinished);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: kavro_fuzz_seeds TARGET FOLDER\n");
        return 2;
    }
    const juce::String target (argv[1]);
    // An absolute argument is taken as it is, a relative one from the working directory. The
    // folder is not emptied, so files from earlier runs stay.
    folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    folder.createDirectory();

    // Targets that read the same kind of input share a seed function. A new target needs a branch
    // here, and gateSeeds and nameSeeds also choose by the name passed on to them.
    if (target == "wav" || target == "aiff" || target == "flac" || target == "ogg" || target == "mp3")
        audioSeeds (target);
    else if (target == "loader" || target == "analysis")
        audioSeeds ("all");
    else if (target == "png" || target == "jpeg")
        pictureSeeds (target);
    else if (target == "xml" || target == "theme")
        xmlSeeds();
    else if (target == "cover")
        coverSeeds();
    else if (target == "stemcache")
        stemSeeds();
    else if (target == "gif")
        gifSeeds();
    else if (juce::StringArray { "text", "html", "json", "manifest", "records", "isf", "cube", "settings", "salvage", "base64", "zip", "waveform" }.contains (target))
        gateSeeds (target);
    else if (target == "commandline" || target == "folder")
        nameSeeds (target);
    else if (target == "recordingrepair")
        recordingSeeds();
    else
    {
        // The folder has already been created by now; the exit code of 2 is what tells a calling
        // script that no seeds were made.
        std::fprintf (stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    // Counts the files lying directly in the folder, including those that were there before this
    // run.
    std::printf ("%d seeds in %s\n", folder.getNumberOfChildFiles (juce::File::findFiles), folder.getFullPathName().toRawUTF8());
    return 0;
}
