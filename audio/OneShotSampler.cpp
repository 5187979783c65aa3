#include "audio/OneShotSampler.h"

void OneShotSampler::prepare (double, int) {}

void OneShotSampler::renderAdd (float*, float*, int) noexcept {}

void OneShotSampler::collectRetiredBuffers() {}
