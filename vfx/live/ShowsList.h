#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vfx
{
class VfxShowSession;

/** The saved shows of the live workspace: one row per show file with a play (or stop)
    button and a delete button, in the order the folder lists them. Message thread.
*/
class ShowsList : public juce::Component
{
public:
    explicit ShowsList (VfxShowSession& session);
    ~ShowsList() override;

    /** One saved show. */
    class ShowRow : public juce::Component
    {
    public:
        ShowRow (VfxShowSession& session, juce::File file);
        ~ShowRow() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        const juce::File& getFile() const noexcept { return file; }

        VfxShowSession& session;
        juce::File file;
        juce::Label nameLabel;
        juce::TextButton playButton { juce::String::fromUTF8 ("▶") }, deleteButton { juce::String::fromUTF8 ("×") };

    private:
        /** Runs a row action one message later (it rebuilds the list this row is in). */
        void post (void (VfxShowSession::*action) (const juce::File&));

        JUCE_DECLARE_NON_COPYABLE (ShowRow)
    };

    /** Remakes the rows from the shows folder. */
    void rebuild();
    /** Sets every row's play glyph from the playback state. */
    void updateGlyphs();

    int getNumRows() const noexcept { return rows.size(); }
    ShowRow* getRow (int index) const noexcept { return rows[index]; }

    void resized() override;

private:
    void layoutRows();

    VfxShowSession& session;
    juce::Viewport viewport;
    juce::Component content;
    juce::OwnedArray<ShowRow> rows;

    JUCE_DECLARE_NON_COPYABLE (ShowsList)
};
} // namespace vfx
