#pragma once

#include <functional>

/** Runs the message loop until the predicate holds or the timeout ends; returns whether
    it held. For benchmarks of code that answers on the message thread. */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 120000);
