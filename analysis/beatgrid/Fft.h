#pragma once

#include <vector>

namespace beatgrid
{
// Unnormalised forward FFT of a real frame (iterative radix 2, tables built once per size).
// The framework's fallback transform is several times slower on the tracker's many short
// frames, which matters for four-hour tracks and for the sanitizer builds of the tests.
class RealFft
{
public:
    explicit RealFft (int order);

    int size() const { return n; }

    // input: size() samples; re and im receive bins 0 .. size() / 2.
    void forward (const float* input, float* re, float* im);

    // input: size() samples; magnitudes receives |X[k]| for k = 0 .. size() / 2.
    void magnitudes (const float* input, float* magnitudes);

private:
    int n;
    std::vector<int> bitReversed;
    std::vector<float> cosTable, sinTable;
    std::vector<float> stageRe, stageIm;
    std::vector<float> workRe, workIm, outRe, outIm;
};
} // namespace beatgrid
