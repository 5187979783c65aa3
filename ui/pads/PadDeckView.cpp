#include "ui/pads/PadDeckView.h"

PadDeckView::PadDeckView (AudioEngine& e, int index, juce::Colour colour) : engine (e), deckIndex (index), deckColour (colour) {}

void PadDeckView::loadState (juce::PropertiesFile* file) { settings = file; }
