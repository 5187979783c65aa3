#pragma once

#include "core/BoundedJson.h"

#include <juce_core/juce_core.h>

#include <type_traits>
#include <vector>

/** Reading and writing JSON values of the visual records and ISF headers. Numbers are
    range-checked: a double read as int is truncated, and a value the field's type cannot hold
    (1e300 as an int or a float, text that is no number) reads as 0; nothing is clamped. */
namespace vfx::jsonfields
{
/** A JSON object. juce::var counts arrays as objects too; here they are not. */
inline bool isObject (const juce::var& v) { return v.getDynamicObject() != nullptr; }

template <typename T>
T convert (const juce::var& v)
{
    if constexpr (std::is_same_v<T, juce::String>)
        return v.toString();
    else if constexpr (std::is_same_v<T, bool>)
        return (bool) v;
    else if constexpr (std::is_same_v<T, int>)
        return boundedjson::toInt (v, 0);
    else if constexpr (std::is_same_v<T, float>)
        return boundedjson::toFloat (v, 0.0f);
    else
        return boundedjson::toDouble (v, 0.0);
}

/** Reads the key; an absent key gives 0, false or an empty text. */
template <typename T>
void read (const juce::var& object, const char* key, T& field)
{
    field = convert<T> (object[key]);
}

/** Reads the key only when it is present, so the field keeps its default otherwise. */
template <typename T>
void readIfPresent (const juce::var& object, const char* key, T& field)
{
    if (object.hasProperty (key))
        field = convert<T> (object[key]);
}

/** An array of records, each element read with Record::fromVar; any other value gives none. */
template <typename Record>
std::vector<Record> readList (const juce::var& value)
{
    std::vector<Record> records;
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            records.push_back (Record::fromVar (element));
    return records;
}

template <typename Record>
juce::var writeList (const std::vector<Record>& records)
{
    juce::Array<juce::var> array;
    for (const auto& r : records)
        array.add (r.toVar());
    return array;
}
} // namespace vfx::jsonfields

namespace vfx
{
/** Writes a JSON value the way the visuals store their user files: multi-line, at most 15
    decimal places, UTF-8 without byte-order mark, CR LF line ends, through a temporary file
    moved over the target. False when it could not be written. */
inline bool writeJsonFile (const juce::File& file, const juce::var& value)
{
    return file.replaceWithText (juce::JSON::toString (value, false, 15), false, false, "\r\n");
}
} // namespace vfx
