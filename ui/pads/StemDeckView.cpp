#include "ui/pads/StemDeckView.h"

StemDeckView::StemDeckView (AudioEngine& e, int index, juce::Colour colour) : engine (e), deckIndex (index), deckColour (colour) {}

void StemDeckView::loadState (juce::PropertiesFile* file) { settings = file; }

void StemDeckView::setActive (bool shouldBeActive)
{
    active = shouldBeActive;
    setVisible (shouldBeActive);
}

void StemDeckView::trackChanged() {}
