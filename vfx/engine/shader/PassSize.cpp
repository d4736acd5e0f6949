/*
 * Works out the pixel width or height of a pass from the text in its header, using
 * juce::Expression with a scope that knows the render size, the uniform values and some extra
 * functions. Text that is empty, too long, unparsable or without a usable result gives the
 * fallback. The result is at least 1 in each case.
 */
#include "vfx/engine/shader/PassSize.h"

#include <cmath>

namespace vfx::isf
{
namespace
{
class PassSizeScope : public juce::Expression::Scope
{
public:
    PassSizeScope (int w, int h, const std::vector<StaticUniform>& v) : width (w), height (h), values (v) {}

    juce::Expression getSymbolValue (const juce::String& symbol) const override
    {
        if (symbol == "WIDTH")
            return juce::Expression ((double)width);
        if (symbol == "HEIGHT")
            return juce::Expression ((double)height);
        // Reached after WIDTH and HEIGHT, so a uniform with one of those names is hidden. Only the
        // first component counts: x of a point, red of a colour.
        for (const auto& u : values)
            if (u.name == symbol)
                return juce::Expression ((double)u.values[0]);
        return Scope::getSymbolValue (symbol); // reports the unknown name
    }

    double evaluateFunction (const juce::String& name, const double* p, int count) const override
    {
        if (count == 1)
        {
            if (name == "floor")
                return std::floor (p[0]);
            if (name == "ceil")
                return std::ceil (p[0]);
            if (name == "round")
                return std::round (p[0]);
            if (name == "sqrt")
                return std::sqrt (p[0]);
        }
        if (count == 2 && name == "pow")
            return std::pow (p[0], p[1]);
        // The arguments are value, lower, upper, while jlimit takes the limits first.
        if (count == 3 && name == "clamp")
            return juce::jlimit (p[1], p[2], p[0]);
        return Scope::evaluateFunction (name, p, count);
    }

private:
    int width, height;
    // A reference, so the scope must not outlive the vector; evaluatePassSize creates it for a
    // single evaluate call.
    const std::vector<StaticUniform>& values;
};
// Sizes are written without exponents; the framework's number reader adds up an exponent's
// digits without a bound, so a long one is never handed to it.
bool hasExponent (const juce::String& text)
{
    bool inNumber = false, inName = false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool digit = juce::CharacterFunctions::isDigit (c) || c == '.';
        const bool letter = juce::CharacterFunctions::isLetter (c) || c == '_';
        if (inNumber && (c == 'e' || c == 'E'))
            return true;
        // Digits inside a name do not start a number: "2e5" is an exponent, but in "tile2e" the
        // name continues through the 2.
        if (digit)
            inNumber = !inName;
        else
        {
            inNumber = false;
            inName = letter;
        }
    }
    return false;
}
} // namespace

int evaluatePassSize (const juce::String& expression, int renderWidth, int renderHeight,
                      const std::vector<StaticUniform>& values, int fallback)
{
    const auto text = expression.trim();
    if (text.isEmpty() || text.length() > maxPassSizeExpressionLength || hasExponent (text))
        return juce::jmax (1, fallback);
    juce::String parseError;
    const juce::Expression parsed (text.removeCharacters ("$"), parseError);
    if (parseError.isNotEmpty())
        return juce::jmax (1, fallback);
    juce::String evaluationError;
    const double value = parsed.evaluate (PassSizeScope (renderWidth, renderHeight, values), evaluationError);
    // Division by zero ends here, and so do sizes above a million, before the cast to int.
    if (evaluationError.isNotEmpty() || !std::isfinite (value) || value > 1.0e6)
        return juce::jmax (1, fallback);
    // Truncates: "$WIDTH/2" at 1081 gives 540, and 0.4 becomes 0 and is raised to 1.
    return juce::jmax (1, (int)value);
}
} // namespace vfx::isf
