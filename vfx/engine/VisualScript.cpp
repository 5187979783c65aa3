/*
 * Turns a script's description into the JSON object kept in "studio.json" and back. Writing fills
 * a new object from the struct and derives the two ISO texts from the millisecond times. Reading
 * starts from the struct's defaults and overlays what the object holds; it takes a time from the
 * ISO text only where the numeric member is no number. The members source and packageDir take part
 * in neither direction, so a script read here still has both empty.
 */
#include "vfx/engine/VisualScript.h"


#include "core/BoundedJson.h"
#include "vfx/engine/JsonFields.h"

namespace vfx
{
namespace
{
juce::var toArray (const juce::StringArray& strings)
{
    juce::Array<juce::var> array;
    for (const auto& s : strings)
        array.add (s);
    return array;
}

// A value that is no array, a missing member included, gives an empty list. Elements that are not
// text are taken as their text, so 5 becomes "5".
juce::StringArray fromArray (const juce::var& value)
{
    juce::StringArray strings;
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            strings.add (element.toString());
    return strings;
}
} // namespace

juce::String VisualScript::isoTime (juce::int64 ms)
{
    const juce::Time t (ms);
    const int offsetMinutes = t.getUTCOffsetSeconds() / 60;
    // The sign is written on its own, so hours and minutes are split from the absolute value: -210
    // minutes gives "-03:30", where the signed value would put a minus into both fields.
    const int absMinutes = std::abs (offsetMinutes);
    return juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.getYear(), t.getMonth() + 1, t.getDayOfMonth(),
                                    t.getHours(), t.getMinutes(), t.getSeconds(), t.getMilliseconds(), offsetMinutes < 0 ? '-' : '+',
                                    absMinutes / 60, absMinutes % 60);
}

juce::var VisualScript::toStudioJson() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("schemaVersion", 1);
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("scriptType", scriptType);
    o->setProperty ("categoryPath", toArray (categoryPath));
    o->setProperty ("tags", toArray (tags));
    o->setProperty ("author", author);
    o->setProperty ("license", license);
    o->setProperty ("favorite", favorite);
    o->setProperty ("builtIn", builtIn);
    o->setProperty ("readOnly", readOnly);
    o->setProperty ("createdAt", createdAt);
    o->setProperty ("modifiedAt", modifiedAt);
    o->setProperty ("createdAtIso", isoTime (createdAt));
    o->setProperty ("modifiedAtIso", isoTime (modifiedAt));
    o->setProperty ("revision", revision);
    o->setProperty ("defaultPresetId", defaultPresetId);
    o->setProperty ("thumbnail", thumbnail);
    return juce::var (o);
}

juce::int64 VisualScript::readTimeMs (const juce::var& json, const char* numberKey, const char* isoKey)
{
    const auto number = json[numberKey];
    // A number in text form does not count here and falls through to the ISO member; a double
    // loses its fraction.
    if (number.isInt() || number.isInt64() || number.isDouble())
        return (juce::int64) number;
    if (json.hasProperty (isoKey))
        return juce::Time::fromISO8601 (json[isoKey].toString()).toMilliseconds();
    return 0;
}

VisualScript VisualScript::fromStudioJson (const juce::var& json)
{
    VisualScript s;
    if (! jsonfields::isObject (json))
        return s;
    s.id = json["id"].toString();
    s.name = json["name"].toString();
    s.author = json["author"].toString();
    s.license = json["license"].toString();
    s.defaultPresetId = json["defaultPresetId"].toString();
    // Without the check a missing member would replace the default "generator" by an empty text.
    if (json.hasProperty ("scriptType"))
        s.scriptType = json["scriptType"].toString();
    s.categoryPath = fromArray (json["categoryPath"]);
    s.tags = fromArray (json["tags"]);
    s.favorite = (bool) json["favorite"];
    s.builtIn = (bool) json["builtIn"];
    s.readOnly = (bool) json["readOnly"];
    s.createdAt = readTimeMs (json, "createdAt", "createdAtIso");
    s.modifiedAt = readTimeMs (json, "modifiedAt", "modifiedAtIso");
    if (json.hasProperty ("revision"))
        s.revision = std::max (1, boundedjson::toInt (json["revision"], 1));
    // Only a plain picture file name of the package folder, never a path.
    const auto thumbnail = json["thumbnail"].toString();
    const auto lower = thumbnail.toLowerCase();
    // A refused name leaves the default "thumbnail.png". "Cover.PNG" passes, as the ending is
    // compared in lower case, and keeps its spelling; "../a.png" fails on the slash and ".png" on
    // the leading dot.
    if (thumbnail.isNotEmpty() && ! thumbnail.containsAnyOf ("/\\:") && ! thumbnail.startsWithChar ('.')
        && (lower.endsWith (".png") || lower.endsWith (".jpg") || lower.endsWith (".jpeg")))
        s.thumbnail = thumbnail;
    return s;
}
} // namespace vfx
