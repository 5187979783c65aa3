#include "ui/mixer/FxRackPanel.h"

#include "audio/AudioEngine.h"
#include "audio/PluginHost.h"
#include "look/Localization.h"
#include "look/Tokens.h"

FxRackPanel::FxRackPanel (AudioEngine& engineIn, PluginHost& hostIn, int index)
    : engine (engineIn), host (hostIn), rackIndex (juce::jlimit (0, 4, index))
{
}

FxRackPanel::~FxRackPanel() = default;

void FxRackPanel::restorePluginFromSettings (juce::PropertiesFile* settings)
{
    if (settings == nullptr)
        return;
    const auto prefix = "fx" + juce::String (rackIndex);
    const auto identifier = settings->getValue (prefix + ".pluginId");
    if (identifier.isEmpty())
        return;
    const auto description = host.knownList.getTypeForIdentifierString (identifier);
    if (description == nullptr)
    {
        juce::Logger::writeToLog ("FxRackPanel: gespeichertes Plugin nicht in der Liste: " + identifier);
        return;
    }

    juce::MemoryBlock state;
    state.fromBase64Encoding (settings->getValue (prefix + ".pluginState"));
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    host.createInstance (*description, device != nullptr ? device->getCurrentSampleRate() : 48000.0,
                         device != nullptr ? device->getCurrentBufferSizeSamples() : 512,
                         [safe = juce::Component::SafePointer<FxRackPanel> (this), state] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                                                          juce::String error) {
                             if (safe == nullptr)
                                 return;
                             if (instance == nullptr)
                             {
                                 juce::Logger::writeToLog ("FxRackPanel: Plugin-Laden fehlgeschlagen: " + error);
                                 return;
                             }
                             if (state.getSize() > 0)
                                 instance->setStateInformation (state.getData(), (int) state.getSize());
                             const auto loaded = instance->getPluginDescription();
                             safe->engine.pluginSlots[safe->rackIndex].setInstance (std::move (instance), loaded);
                         });
}

void FxRackPanel::savePluginToSettings (juce::PropertiesFile* settings) const
{
    if (settings == nullptr)
        return;
    // Writes only what the slot holds: the stand-in never drops a stored plug-in.
    const auto& slot = engine.pluginSlots[rackIndex];
    if (slot.current != nullptr)
    {
        juce::MemoryBlock state;
        slot.current->getStateInformation (state);
        const auto prefix = "fx" + juce::String (rackIndex);
        settings->setValue (prefix + ".pluginId", slot.description.createIdentifierString());
        settings->setValue (prefix + ".pluginState", state.toBase64Encoding());
    }
    settings->saveIfNeeded();
}

void FxRackPanel::setDeckActive (bool active)
{
    if (active == deckActive)
        return;
    deckActive = active;
    setEnabled (active);
    setInterceptsMouseClicks (active, active);
    repaint();
}

void FxRackPanel::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (deckActive ? tokens::backgroundPanel : tokens::backgroundPanel.darker (0.4f));
    g.fillRoundedRectangle (area, tokens::cornerRadius);
    g.setColour (tokens::borderSubtle);
    g.drawRoundedRectangle (area, tokens::cornerRadius, 1.0f);

    auto& i18n = i18n::Localization::get();
    const auto title = rackIndex == 4 ? i18n.translate ("MAIN") : i18n.translate ("FX ") + tokens::deckLetter (rackIndex);
    g.setColour (deckActive ? tokens::textSecondary : tokens::textSecondary.withAlpha (0.35f));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (title, getLocalBounds().reduced (8), juce::Justification::centredLeft, true);
}
