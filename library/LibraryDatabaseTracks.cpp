#include "library/LibraryDatabase.h"

#include <map>

namespace
{
juce::String extensionFormat (const juce::File& file) { return file.getFileExtension().trimCharactersAtStart (".").toUpperCase(); }
} // namespace

long long LibraryDatabase::upsertTrack (const juce::File& file, const std::function<FileMetadata()>& readMetadata, bool* created)
{
    if (created != nullptr)
        *created = false;

    const auto path = file.getFullPathName();
    auto findId = [&]() -> long long {
        auto select = db.prepare ("SELECT id FROM tracks WHERE file_path = ?1;");
        select.bind (1, path);
        return select.step() ? select.getInt (0) : 0;
    };

    if (const auto existing = findId(); existing > 0)
        return existing;

    if (created != nullptr)
        *created = true;

    TrackEdit edit (*this);

    const auto metadata = readMetadata ? readMetadata() : FileMetadata {};
    auto insert = db.prepare ("INSERT INTO tracks (file_path, title, artist, duration, sample_rate, bitrate_kbps, file_format, date_added, missing) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0) ON CONFLICT (file_path) DO NOTHING;");
    insert.bind (1, path)
        .bind (2, metadata.title.isNotEmpty() ? metadata.title : file.getFileNameWithoutExtension())
        .bind (3, metadata.artist)
        .bind (4, metadata.duration)
        .bind (5, metadata.sampleRate)
        .bind (6, metadata.bitrateKbps)
        .bind (7, metadata.format.isNotEmpty() ? metadata.format : extensionFormat (file))
        .bind (8, (long long) juce::Time::currentTimeMillis());
    insert.execute();

    const auto id = findId();
    edit.add (id);
    return id;
}

void LibraryDatabase::setRating (long long trackId, int rating)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET rating = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, juce::jlimit (0, 5, rating)).execute();
}

void LibraryDatabase::setGenre (long long trackId, const juce::String& genre)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET genre = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, genre).execute();
}

void LibraryDatabase::setTrackColour (long long trackId, juce::uint32 argb)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET color = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, argb).execute();
}

void LibraryDatabase::updateTrackMetadata (long long trackId, const juce::String& title, const juce::String& artist,
                                           const juce::String& album, const juce::String& genre, const juce::String& comment,
                                           const juce::String& key)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET title = ?2, artist = ?3, album = ?4, genre = ?5, comment = ?6, key = ?7 WHERE id = ?1;")
        .bind (1, trackId)
        .bind (2, title)
        .bind (3, artist)
        .bind (4, album)
        .bind (5, genre)
        .bind (6, comment)
        .bind (7, key)
        .execute();
}

bool LibraryDatabase::updateTrackPath (long long trackId, const juce::String& newPath)
{
    const TrackEdit edit (*this, trackId);
    auto taken = db.prepare ("SELECT id FROM tracks WHERE file_path = ?1 AND id != ?2;");
    taken.bind (1, newPath).bind (2, trackId);
    if (taken.step())
        return false;

    db.prepare ("UPDATE tracks SET file_path = ?2, missing = 0 WHERE id = ?1;").bind (1, trackId).bind (2, newPath).execute();
    return true;
}

void LibraryDatabase::removeTrack (long long trackId)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("DELETE FROM tracks WHERE id = ?1;").bind (1, trackId).execute();
}

int LibraryDatabase::getTrackCount()
{
    auto count = db.prepare ("SELECT COUNT(*) FROM tracks;");
    return count.step() ? (int) count.getInt (0) : 0;
}

juce::String LibraryDatabase::getTrackPath (long long trackId)
{
    auto select = db.prepare ("SELECT file_path FROM tracks WHERE id = ?1;");
    select.bind (1, trackId);
    return select.step() ? select.getText (0) : juce::String();
}

int LibraryDatabase::refreshMissingFlags()
{
    struct Entry
    {
        long long id;
        juce::String path;
        bool storedMissing;
    };
    TrackEdit edit (*this);
    std::vector<Entry> entries;
    {
        auto select = db.prepare ("SELECT id, file_path, missing FROM tracks;");
        while (select.step())
            entries.push_back ({ select.getInt (0), select.getText (1), select.getInt (2) != 0 });
    }

    sqlite::Database::Transaction transaction (db);
    auto update = db.prepare ("UPDATE tracks SET missing = ?2 WHERE id = ?1;");

    // Each folder is asked once: a library on an unplugged drive costs one test per folder.
    std::map<juce::String, bool> folderExists;
    int missingCount = 0;
    for (const auto& entry : entries)
    {
        bool present = false;
        if (juce::File::isAbsolutePath (entry.path))
        {
            const juce::File file (entry.path);
            const auto folder = file.getParentDirectory().getFullPathName();
            auto known = folderExists.find (folder);
            if (known == folderExists.end())
                known = folderExists.emplace (folder, juce::File (folder).isDirectory()).first;
            present = known->second && file.existsAsFile();
        }

        if (! present)
            ++missingCount;
        if (present == entry.storedMissing)
        {
            update.bind (1, entry.id).bind (2, present ? 0 : 1);
            update.execute();
            update.reset();
            edit.add (entry.id);
        }
    }

    transaction.commit();
    return missingCount;
}
