/*
 * Splices each new value's text into the source by byte range, on a UTF-8 copy because the offsets
 * count bytes.
 */
#include "vfx/editors/ConstantWriteBack.h"

#include <cmath>
#include <string>

namespace vfx::constscan
{
namespace
{
// Whole numbers beyond this are not written as integers without overflowing the conversion.
constexpr double largestWholeNumber = 9.0e18;
} // namespace

juce::String applyValues (const juce::String& source, const std::vector<CodeConstant>& constants,
                          const std::vector<double>& values)
{
    std::string text = source.toStdString();
    // From the last constant to the first: a new text may differ in length from the old one, and
    // replacing the rear ones first keeps the earlier offsets valid. This relies on the constants
    // being sorted by offset.
    for (int i = (int)constants.size() - 1; i >= 0; --i)
    {
        const auto& c = constants[(size_t)i];
        if (c.offset < 0 || c.length < 0 || (size_t)c.offset + (size_t)c.length > text.size())
            continue;
        double x = (size_t)i < values.size() ? values[(size_t)i] : c.value;
        if (!std::isfinite (x))
            x = c.value;
        if (c.isInteger)
            x = juce::jlimit (-largestWholeNumber, largestWholeNumber, x);
        text.replace ((size_t)c.offset, (size_t)c.length, formatValue (x, c.isInteger).toStdString());
    }
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}
} // namespace vfx::constscan
