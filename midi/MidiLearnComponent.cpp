#include "midi/MidiLearnComponent.h"

#include "look/Localization.h"
#include "look/Tokens.h"

namespace
{
juce::String tr (const char* germanUtf8) { return i18n::Localization::get().translate (germanUtf8); }

constexpr int rowHeight = 26, margin = 10, hintHeight = 32, hintGap = 4, textInset = 6, inputsHeight = 20, inputsGap = 4;
// The inputs are looked for again about every two seconds, as the mapper opens new ones.
constexpr int ticksPerInputLook = 7;
constexpr float fontHeight = 12.0f;
} // namespace

/** The LEARN / ABBRUCH button of a row. It keeps the row's action id itself, so a refresh
    that runs while the button's own click is being handled never replaces the handler
    that is running. */
class MidiLearnComponent::LearnButton : public juce::TextButton
{
public:
    explicit LearnButton (MidiLearnComponent& o) : owner (o)
    {
        setButtonText (tr ("LEARN"));
        setColour (juce::TextButton::buttonOnColourId, tokens::accentWarning);
    }

    void showAction (const juce::String& id, bool armed)
    {
        actionId = id;
        setToggleState (armed, juce::dontSendNotification);
        setButtonText (armed ? tr ("ABBRUCH") : tr ("LEARN"));
    }

    void clicked() override
    {
        const auto id = actionId;
        owner.learnClicked (id);
    }

private:
    MidiLearnComponent& owner;
    juce::String actionId;
};

MidiLearnComponent::MidiLearnComponent (MidiMapper& m) : mapper (m)
{
    table.setModel (this);
    table.setRowHeight (rowHeight);
    table.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPanel);
    table.setColour (juce::ListBox::outlineColourId, tokens::borderSubtle);
    table.setOutlineThickness (1);

    auto& header = table.getHeader();
    const int columnFlags = juce::TableHeaderComponent::visible;
    header.addColumn (tr ("AKTION"), actionColumn, 300, 180, -1, columnFlags);
    header.addColumn (tr ("ZUWEISUNG"), assignmentColumn, 170, 120, -1, columnFlags);
    header.addColumn ({}, learnColumn, 90, 90, 90, columnFlags);
    header.setStretchToFitActive (true);
    header.setPopupMenuActive (false);
    addAndMakeVisible (table);

    inputsLabel.setFont (juce::Font (fontHeight));
    inputsLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    inputsLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (inputsLabel);
    showInputs (mapper.listInputs());

    showHint (false);
    hintLabel.setFont (juce::Font (fontHeight));
    hintLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (hintLabel);

    showMenu = [this] (juce::PopupMenu menu, std::function<void (int)> done) {
        const auto options = juce::PopupMenu::Options().withTargetComponent (&table).withTargetScreenArea ({ menuPoint.x, menuPoint.y, 1, 1 });
        menu.showMenuAsync (options, std::move (done));
    };

    mapper.onMappingsChanged = [this] { refreshTable(); };

    startTimer (300);
    setSize (620, 640);
}

MidiLearnComponent::~MidiLearnComponent()
{
    // Cleared first, so that disarming does not call back into a table being destroyed.
    mapper.onMappingsChanged = nullptr;
    mapper.disarm();
    // The row buttons go while their rows are whole: a button destroyed inside a row that is
    // itself half destroyed asks that row for its accessibility state once a row of the
    // table has had the focus (a pure virtual call).
    table.setModel (nullptr);
}

void MidiLearnComponent::paint (juce::Graphics& g) { g.fillAll (tokens::backgroundPrimary); }

void MidiLearnComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    inputsLabel.setBounds (area.removeFromTop (juce::jmin (inputsHeight, area.getHeight())));
    area.removeFromTop (juce::jmin (inputsGap, area.getHeight()));
    hintLabel.setBounds (area.removeFromBottom (juce::jmin (hintHeight, area.getHeight())));
    area.removeFromBottom (hintGap);
    table.setBounds (area);
}

int MidiLearnComponent::getNumRows() { return (int) mapper.getRegistry().getActions().size(); }

const MidiActionRegistry::Action* MidiLearnComponent::actionAt (int row) const
{
    const auto& actions = mapper.getRegistry().getActions();
    return row >= 0 && row < (int) actions.size() ? &actions[(size_t) row] : nullptr;
}

void MidiLearnComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool)
{
    const auto* action = actionAt (row);
    if (action != nullptr && action->id == mapper.getArmedActionId())
        g.fillAll (tokens::accentWarning.withAlpha (blinkOn ? 0.3f : 0.12f));
    else if (row % 2 == 1)
        g.fillAll (tokens::backgroundPanelActive.withAlpha (0.5f));
    else
        g.fillAll (tokens::backgroundPanel);
}

void MidiLearnComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    const auto* action = actionAt (row);
    if (action == nullptr || columnId == learnColumn)
        return;

    juce::String text;
    juce::Colour colour;
    auto font = juce::Font (fontHeight);
    if (columnId == actionColumn)
    {
        text = mapper.getRegistry().nameOf (*action);
        colour = tokens::textPrimary;
    }
    else if (action->id == mapper.getArmedActionId())
    {
        text = tr ("wartet auf MIDI \u2026");
        colour = tokens::accentWarning;
        font = font.boldened();
    }
    else if (const auto assignment = mapper.getAssignmentText (action->id); assignment.isNotEmpty())
    {
        text = assignment;
        colour = tokens::accentPrimary;
    }
    else
    {
        text = juce::String::fromUTF8 ("\u2014");
        colour = tokens::textSecondary;
    }

    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, textInset, 0, width - 2 * textInset, height, juce::Justification::centredLeft, true);
}

juce::Component* MidiLearnComponent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (columnId != learnColumn)
    {
        delete existing;
        return nullptr;
    }

    auto* button = dynamic_cast<LearnButton*> (existing);
    if (button == nullptr)
    {
        delete existing;
        button = new LearnButton (*this);
    }
    if (const auto* action = actionAt (row))
        button->showAction (action->id, action->id == mapper.getArmedActionId());
    return button;
}

void MidiLearnComponent::learnClicked (const juce::String& actionId)
{
    if (mapper.getArmedActionId() == actionId)
        mapper.disarm();
    else
        mapper.armWaitingForAction (actionId);
    // Learning waits for a message; where no input can be heard one never comes, so say why.
    // The row stays armed: a controller plugged in now is opened within two seconds, and the
    // timer looks again.
    const auto inputs = mapper.listInputs();
    showInputs (inputs);
    showHint (mapper.getArmedActionId().isNotEmpty() && ! mapper.hearsAnInput());
    refreshTable();
}

void MidiLearnComponent::showHint (bool noInput)
{
    hintLabel.setText (noInput ? tr ("Kein MIDI-Eingang gefunden: Controller anschließen, die Zuweisung wartet auf seine erste Nachricht.")
                               : tr ("Rechtsklick auf eine Zeile löscht die Zuweisung · Mappings gelten für alle angeschlossenen "
                                     "MIDI-Geräte · LED-Feedback an den Controller ist noch nicht implementiert"),
                       juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, noInput ? tokens::accentWarning : tokens::textSecondary);
}

void MidiLearnComponent::cellClicked (int row, int, const juce::MouseEvent& event)
{
    const auto* action = actionAt (row);
    if (action == nullptr || ! event.mods.isRightButtonDown())
        return;

    menuPoint = event.getScreenPosition();
    juce::PopupMenu menu;
    menu.addItem (1, tr ("Zuweisung löschen"), mapper.hasMapping (action->id));
    showMenu (std::move (menu), [safeThis = juce::Component::SafePointer<MidiLearnComponent> (this), id = action->id] (int result) {
        if (result == 1 && safeThis != nullptr)
            safeThis->mapper.removeMapping (id);
    });
}

void MidiLearnComponent::timerCallback()
{
    blinkOn = ! blinkOn;
    if (++ticks % ticksPerInputLook == 0)
        showInputs (mapper.listInputs());
    if (mapper.getArmedActionId().isEmpty())
        return;
    table.repaint();
    // While waiting, about every two seconds (as often as the mapper looks for new inputs).
    if (ticks % ticksPerInputLook == 0)
        showHint (! mapper.hearsAnInput());
}

void MidiLearnComponent::showInputs (const juce::Array<juce::MidiDeviceInfo>& inputs)
{
    juce::StringArray names;
    for (const auto& input : inputs)
        names.add (input.name.isNotEmpty() ? input.name : input.identifier);
    const auto text = tr ("MIDI-Eingänge: ") + (names.isEmpty() ? juce::String::fromUTF8 ("—") : names.joinIntoString (juce::String::fromUTF8 (" · ")));
    if (text != inputsLabel.getText())
        inputsLabel.setText (text, juce::dontSendNotification);
}

void MidiLearnComponent::refreshTable()
{
    // A learned message or a cancel ends the wait, and with it the note on missing inputs.
    if (mapper.getArmedActionId().isEmpty())
        showHint (false);
    table.updateContent();
    table.repaint();
}
