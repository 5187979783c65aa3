#include "library/TagWriter.h"

#include <taglib/fileref.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/taglib.h>

namespace
{
// TagLib 2 reads and writes the property map through FileRef; TagLib 1.x only through the
// File object behind it. Both are reached here so the rest reads the same for either.
TagLib::PropertyMap readProperties (TagLib::FileRef& ref)
{
#if TAGLIB_MAJOR_VERSION >= 2
    return ref.properties();
#else
    return ref.file()->properties();
#endif
}

void writeProperties (TagLib::FileRef& ref, const TagLib::PropertyMap& map)
{
#if TAGLIB_MAJOR_VERSION >= 2
    ref.setProperties (map);
#else
    ref.file()->setProperties (map);
#endif
}
} // namespace

namespace tagwriter
{
void setOrErase (TagLib::PropertyMap& map, const char* key, const juce::String& value)
{
    const TagLib::String name (key, TagLib::String::Latin1);
    if (value.isEmpty())
        map.erase (name);
    else
        map.replace (name, TagLib::StringList (TagLib::String (value.toRawUTF8(), TagLib::String::UTF8)));
}

bool writeTags (const juce::File& file, const Tags& tags)
{
    if (! file.existsAsFile())
        return false;

    TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || ref.file() == nullptr || ! ref.file()->isValid())
        return false;

    // TagLib picks the format by extension and accepts some files with no audio in them (a
    // text file named .mp3 opens as MPEG); saving would then write a tag into that file.
    const auto* audio = ref.audioProperties();
    if (audio == nullptr || audio->sampleRate() <= 0)
        return false;

    auto map = readProperties (ref);
    setOrErase (map, "TITLE", tags.title);
    setOrErase (map, "ARTIST", tags.artist);
    setOrErase (map, "ALBUM", tags.album);
    setOrErase (map, "GENRE", tags.genre);
    setOrErase (map, "COMMENT", tags.comment);
    setOrErase (map, "INITIALKEY", tags.key);
    writeProperties (ref, map);

    // A file TagLib could only open for reading "saves" nothing: report that as a failure.
    if (ref.file()->readOnly())
        return false;
    return ref.save();
}
} // namespace tagwriter
