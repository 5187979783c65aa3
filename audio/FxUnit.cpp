#include "audio/FxUnit.h"

void FxUnit::prepare (double, int) {}

void FxUnit::process (float*, float*, int, double, double) noexcept {}
