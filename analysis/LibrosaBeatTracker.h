#pragma once

#include <vector>

/** A self-contained tempo and beat tracker working at 22050 Hz on a mel-spectral onset
    envelope. All functions are static, keep no state and may run on any thread.
*/
class LibrosaBeatTracker
{
public:
    /** Triangular filterbank on the Slaney mel scale with area normalisation: nMels bands of
        nFft / 2 + 1 transform-bin weights each, band after band (entry m * (nFft / 2 + 1) + k
        weights bin k at k * sampleRate / nFft Hz). Bands may be all zero. Any thread.
    */
    static std::vector<float> slaneyMelFilterbank (double sampleRate, int nFft, int nMels, double fMax);
};
