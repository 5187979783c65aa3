#include "ui/settings/SettingsPanel.h"

#include "look/Localization.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "ui/settings/ColourRow.h"
#include "ui/settings/DesignGrid.h"
#include "ui/settings/FloatRow.h"
#include "ui/settings/PresetGrid.h"
#include "ui/settings/ThemeIoPanel.h"

namespace
{
constexpr const char* styleNames[] { "Modern", "Retro / Klassik 3D", "Flat / Minimal", "Hardware / Konsole", "Skin / LCD", "Minimal (schwache PCs)" };

// A heading of the Themes page.
class Heading : public juce::Component
{
public:
    explicit Heading (juce::String textIn) : text (std::move (textIn)) {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (tokens::textSecondary);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (text, getLocalBounds().withTrimmedLeft (4), juce::Justification::bottomLeft, true);
    }

private:
    juce::String text;
};
} // namespace

SettingsPanel::SettingsPanel (int themeIndexIn, juce::AudioDeviceManager*, MidiMapper*, int initialPage, int)
    : themeIndex (juce::jlimit (0, 21, themeIndexIn)), activePage (juce::jlimit (0, 17, initialPage))
{
    auto& i18n = i18n::Localization::get();
    statusLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    statusLabel.setText (i18n.translate ("\xc3\x84nderungen wirken sofort und werden automatisch gespeichert."),
                         juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    for (int i = 0; i < 6; ++i)
        renderStyleBox.addItem (i18n.translate (styleNames[i]), i + 1);
    renderStyleBox.setScrollWheelEnabled (false);
    renderStyleBox.setSelectedId (juce::jlimit (0, 5, tokens::renderStyle) + 1, juce::dontSendNotification);
    renderStyleBox.onChange = [this] {
        if (onRenderStyleChanged)
            onRenderStyleChanged (renderStyleBox.getSelectedId() - 1);
    };
    content.addAndMakeVisible (renderStyleBox);
    if (activePage == 0)
        buildThemesPage();
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
    setSize (960, 640);
}

SettingsPanel::~SettingsPanel()
{
    if (auto* box = colourCallOut.getComponent())
        box->dismiss();
}

juce::String SettingsPanel::renderStyleName (int style) { return styleNames[juce::jlimit (0, 5, style)]; }

void SettingsPanel::buildThemesPage()
{
    auto& i18n = i18n::Localization::get();
    const auto add = [this] (juce::Component* row) {
        pageRows.add (row);
        content.addAndMakeVisible (row);
        return row;
    };
    add (new Heading (i18n.translate ("PRESETS")));
    presetGrid = static_cast<PresetGrid*> (add (new PresetGrid (*this)));
    add (new Heading (i18n.translate ("DESIGNS")));
    designGrid = static_cast<DesignGrid*> (add (new DesignGrid (*this)));
    add (new Heading (i18n.translate ("EIGENE THEMES / IMPORT & EXPORT")));
    themeIoPanel = static_cast<ThemeIoPanel*> (add (new ThemeIoPanel (*this)));

    juce::StringArray groups;
    for (const auto& p : ThemeManager::getColourProperties())
        groups.addIfNotAlreadyThere (juce::String::fromUTF8 (p.group));
    for (const auto& group : groups)
    {
        add (new Heading (i18n.translate (group)));
        for (const auto& p : ThemeManager::getFloatProperties())
            if (juce::String::fromUTF8 (p.group) == group)
                floatRows.add (static_cast<FloatRow*> (add (new FloatRow (*this, p))));
        for (const auto& p : ThemeManager::getColourProperties())
            if (juce::String::fromUTF8 (p.group) == group)
                colourRows.add (static_cast<ColourRow*> (add (new ColourRow (*this, p))));
    }
}

void SettingsPanel::showStatus (const juce::String& text, bool failure)
{
    statusLabel.setColour (juce::Label::textColourId, failure ? tokens::accentDanger : tokens::textSecondary);
    statusLabel.setText (text, juce::dontSendNotification);
}

void SettingsPanel::resyncPage()
{
    for (auto* row : floatRows)
        row->resync();
    repaint();
    content.repaint();
}

void SettingsPanel::timerCallback()
{
    stopTimer();
    if (onColoursEdited)
        onColoursEdited();
    sendLookAndFeelChange();
    repaint();
}

void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPanel);
    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (i18n::Localization::get().translate ("Einstellungen") + " - " + juce::String (activePage),
                getLocalBounds().reduced (14).removeFromTop (24), juce::Justification::centredLeft, true);
}

void SettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (14);
    area.removeFromTop (30);
    statusLabel.setBounds (area.removeFromBottom (26));
    viewport.setBounds (area);
    const int w = juce::jmax (0, area.getWidth() - 14);
    renderStyleBox.setBounds (0, 10, juce::jmin (260, w), 26);

    // The Themes page: one row below the other.
    int y = 46;
    for (auto* row : pageRows)
    {
        int h = 24;
        if (row == presetGrid)
            h = PresetGrid::neededHeight;
        else if (row == designGrid)
            h = DesignGrid::neededHeight;
        else if (row == themeIoPanel)
            h = ThemeIoPanel::neededHeight;
        else if (dynamic_cast<Heading*> (row) != nullptr)
            h = 30;
        else if (dynamic_cast<FloatRow*> (row) != nullptr)
            h = 28;
        row->setBounds (0, y, w, h);
        y += h;
    }
    content.setSize (w, y + 10);
}
