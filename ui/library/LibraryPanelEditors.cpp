/*
 * Provides the text dialogs and the genre menu through which track metadata is edited. Each dialog
 * opens asynchronously, so its callback carries the track id instead of a row and checks through a
 * SafePointer that the panel still exists. Confirmed input goes to the service, which does the
 * writing. askForText() is the common single-field dialog, and askForGenre() builds on it.
 */
#include "ui/library/LibraryPanel.h"

#include "look/Localization.h"
#include "look/WindowPlacement.h"

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }
} // namespace

void LibraryPanel::showTagEditor (int row)
{
    const auto* r = getRow (row);
    if (r == nullptr || r->missing)
        return;
    auto* window = new juce::AlertWindow (tr ("Eigenschaften / Tags"),
                                          tr ("Metadaten bearbeiten — wird in die Datei-Tags UND die Bibliothek geschrieben:"),
                                          juce::MessageBoxIconType::NoIcon, nullptr);
    // The names given here are the keys the callback reads by. A name that does not match would
    // read as empty text and be saved as such.
    window->addTextEditor ("title", r->title, tr ("Titel"));
    window->addTextEditor ("artist", r->artist, tr ("Interpret"));
    window->addTextEditor ("album", r->album, tr ("Album"));
    window->addTextEditor ("genre", r->genre, tr ("Genre"));
    window->addTextEditor ("comment", r->comment, tr ("Kommentar"));
    window->addTextEditor ("key", r->key, tr ("Tonart"));
    window->addButton (tr ("Speichern"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    windowplacement::showModal (
        *window,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<LibraryPanel> (this), id = r->id, path = r->filePath,
                                              window] (int result) {
            if (result != 1 || safe == nullptr)
                return;
            auto field = [window] (const char* name) { return window->getTextEditorContents (name).trim(); };
            safe->service.updateTrackMetadata (id, path, field ("title"), field ("artist"), field ("album"), field ("genre"),
                                               field ("comment"), field ("key"));
        }),
        true, "title");
}

// Duplicates are compared with case, so "House" and "house" both stay; the sort ignores case and
// puts them next to each other.
juce::StringArray LibraryPanel::collectGenres() const
{
    juce::StringArray genres;
    for (const auto& r : rows)
        if (r.genre.isNotEmpty())
            genres.addIfNotAlreadyThere (r.genre, false);
    genres.sort (true);
    return genres;
}

// Item ids carry the choice: 1 asks for free text, 2 clears the genre, and 1000 + j stands for
// offered[j], so 1002 is the third genre. Id 0 must stay unused because it reports a dismissed
// menu.
juce::PopupMenu LibraryPanel::buildGenreMenu (int row, juce::StringArray& offered) const
{
    juce::PopupMenu menu;
    const auto* r = getRow (row);
    if (r == nullptr || r->missing)
        return menu;
    offered = collectGenres();
    for (int j = 0; j < offered.size(); ++j)
        menu.addItem (1000 + j, offered[j], true, offered[j] == r->genre);
    menu.addSeparator();
    menu.addItem (1, tr ("Eigenes eingeben …"));
    if (r->genre.isNotEmpty())
        menu.addItem (2, tr ("Genre löschen"));
    return menu;
}

void LibraryPanel::showGenreEditor (int row)
{
    const auto* r = getRow (row);
    if (r == nullptr || r->missing)
        return;
    // Shared with the callback so that an id is looked up in the very list the menu showed. A list
    // collected again later could have another genre at that index.
    auto offered = std::make_shared<juce::StringArray>();
    auto menu = buildGenreMenu (row, *offered);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::Component::SafePointer<LibraryPanel> (this), id = r->id, offered] (int item) {
        if (item == 0 || safe == nullptr)
            return;
        if (item == 2)
            safe->service.setGenre (id, {});
        else if (item >= 1000 && item - 1000 < offered->size())
            safe->service.setGenre (id, (*offered)[item - 1000]);
        else if (item == 1)
            safe->askForGenre (id);
    });
}

void LibraryPanel::askForGenre (long long trackId)
{
    askForText (tr ("Genre"), tr ("Genre eingeben:"), "genre", {}, tr ("Übernehmen"), [trackId] (LibraryPanel& panel, const juce::String& text) {
        // Empty input changes nothing; clearing a genre is left to the menu's own item.
        if (text.isNotEmpty())
            panel.service.setGenre (trackId, text);
    });
}

// Calls onText only after confirmation and while the panel exists. The text arrives trimmed and
// may be empty, which the caller has to handle. The field name is kept as a bare pointer until the
// dialog closes, so pass a string literal.
void LibraryPanel::askForText (const juce::String& title, const juce::String& message, const char* field, const juce::String& initial,
                               const juce::String& confirm, std::function<void (LibraryPanel&, const juce::String&)> onText)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor (field, initial);
    window->addButton (confirm, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (tr ("Abbrechen"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    windowplacement::showModal (*window,
                                juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<LibraryPanel> (this), window, field,
                                                                      onText = std::move (onText)] (int result) {
                                    if (result == 1 && safe != nullptr)
                                        onText (*safe, window->getTextEditorContents (field).trim());
                                }),
                                true, field);
}
