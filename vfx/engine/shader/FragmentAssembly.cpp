/*
 * Joins a fixed preamble, one uniform line per input, one sampler line per distinct render target
 * and the rewritten body into the text handed to the GLSL compiler. The body rewrites add no line
 * breaks, so a line of the visual keeps its distance from the start of the body. That lets
 * bodyStartLine work out the start from counts alone, and sourceLineOf map a compiler line back to
 * the visual's text. A line added to or removed from the layout in buildFragmentSource has to be
 * matched in bodyStartLine.
 */
#include "vfx/engine/shader/FragmentAssembly.h"

#include <cstring>
#include <iterator>

namespace vfx::isf
{
namespace
{
// GLSL wants #version ahead of every other statement, so it stays first. Each element must be
// exactly one line, because the line mapping counts elements and not line breaks.
const char* const preamble[] = {
    "#version 150",
    "out vec4 isf_FragColor;",
    "#define texture2D texture",
    "#define textureCube texture",
    "// ---- ISF standard ----",
    "uniform vec2  RENDERSIZE;",
    "uniform float TIME;",
    "uniform float TIMEDELTA;",
    "uniform int   FRAMEINDEX;",
    "uniform int   PASSINDEX;",
    "in vec2  isf_FragNormCoord;",
    "#define IMG_PIXEL(img, pc)       texture(img, (pc) / RENDERSIZE)",
    "#define IMG_NORM_PIXEL(img, nc)  texture(img, (nc))",
    "#define IMG_THIS_PIXEL(img)      texture(img, isf_FragNormCoord)",
    "#define IMG_THIS_NORM_PIXEL(img) texture(img, isf_FragNormCoord)",
    "#define IMG_SIZE(img)            RENDERSIZE",
    "// ---- DJ audio ----",
    "uniform vec2  DJ_RESOLUTION;",
    "uniform float DJ_TIME;",
    "uniform float DJ_DELTA_TIME;",
    "uniform int   DJ_FRAME_INDEX;",
    "uniform float DJ_BPM;",
    "uniform float DJ_BEAT_PHASE;",
    "uniform float DJ_BEAT_PULSE;",
    "uniform float DJ_BAR_PHASE;",
    "uniform float DJ_MASTER_RMS;",
    "uniform float DJ_MASTER_PEAK;",
    "uniform float DJ_SUB_BASS;",
    "uniform float DJ_BASS;",
    "uniform float DJ_LOW_MID;",
    "uniform float DJ_MID;",
    "uniform float DJ_HIGH_MID;",
    "uniform float DJ_TREBLE;",
    "uniform float DJ_SPECTRAL_CENTROID;",
    "uniform float DJ_SPECTRAL_FLUX;",
    "uniform float DJ_ONSET;",
    "uniform float DJ_STEREO_BALANCE;",
    "uniform float DJ_STEREO_WIDTH;",
    "uniform float DJ_CROSSFADER;",
    "uniform float DJ_MASTER_VOLUME;",
    "uniform float DJ_TRANSPORT_PLAYING;",
    "uniform sampler2D DJ_MASTER_FFT;",
    "uniform sampler2D DJ_MASTER_AUDIO;",
};
static_assert (std::size (preamble) == (size_t)preambleLines);

const char* glslType (InputType type)
{
    switch (type)
    {
    case InputType::Event:
    case InputType::Bool:
        return "bool";
    case InputType::Long:
        return "int";
    case InputType::Point2D:
        return "vec2";
    case InputType::Color:
        return "vec4";
    case InputType::Image:
    case InputType::Audio:
    case InputType::AudioFFT:
        return "sampler2D";
    // An unknown type still gets a declaration, which keeps the count at one line per input.
    case InputType::Float:
    case InputType::Other:
        break;
    }
    return "float";
}

bool isWordChar (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_';
}

// Several passes may draw into the same target, but GLSL rejects a second declaration of the same
// uniform, so each name is kept once. bodyStartLine counts this same list.
juce::StringArray bufferTargets (const Metadata& metadata)
{
    juce::StringArray targets;
    for (const auto& pass : metadata.passes)
        if (pass.target.isNotEmpty() && !targets.contains (pass.target))
            targets.add (pass.target);
    return targets;
}
} // namespace

// GLSL has built-in functions of these names, so whole-word uses, definitions and calls alike, get
// the prefix "isf_".
juce::String renameNoiseFunctions (const juce::String& text)
{
    auto result = text;
    for (const char* word : { "noise1", "noise2", "noise3", "noise4" })
    {
        const int length = (int)std::strlen (word);
        juce::String out;
        int p = 0;
        for (int t = result.indexOf (word); t >= 0; t = result.indexOf (p, word))
        {
            // Both neighbours must be non-word characters: "noise1(p)" becomes "isf_noise1(p)",
            // while "noise10" and "mynoise1" stay as they are.
            const bool startOk = t == 0 || !isWordChar (result[t - 1]);
            const bool endOk = t + length >= result.length() || !isWordChar (result[t + length]);
            out << result.substring (p, t) << (startOk && endOk ? "isf_" : "") << word;
            p = t + length;
        }
        out << result.substring (p);
        result = out;
    }
    return result;
}

// An out parameter is undefined on entry in GLSL, so a body that adds to it without setting it
// first would start from garbage. Only the first definition found is changed.
juce::String initialiseMainImageOutput (const juce::String& text)
{
    for (int c = text.indexOf ("mainImage"); c >= 0;)
    {
        const int open = text.indexOf (c, "(");
        const int close = open >= 0 ? text.indexOf (open, ")") : -1;
        if (open < 0 || close < 0)
        {
            c = text.indexOf (c + 9, "mainImage");
            continue;
        }
        int next = close + 1;
        while (next < text.length() && juce::CharacterFunctions::isWhitespace (text[next]))
            ++next;
        const auto params = text.substring (open + 1, close);
        juce::StringArray pieces;
        // A call such as "mainImage(c, p);" has no brace after its parenthesis and is passed over.
        if (next < text.length() && text[next] == '{' && params.contains ("out"))
        {
            pieces.addTokens (params.upToFirstOccurrenceOf (",", false, false).trim(), " \t\r\n", "");
            pieces.removeEmptyStrings();
        }
        if (pieces.isEmpty())
        {
            c = text.indexOf (close + 1, "mainImage");
            continue;
        }
        // The last token of the first parameter is its name: "out vec4 O, in vec2 I" gives " O =
        // vec4 (0.0);" right after the brace, on the same line.
        return text.substring (0, next + 1) + " " + pieces[pieces.size() - 1] + " = vec4 (0.0);" +
               text.substring (next + 1);
    }
    return text;
}

juce::String buildFragmentSource (const Metadata& metadata)
{
    juce::String out;
    for (const char* line : preamble)
        out << line << "\n";
    out << "// ---- INPUTS ----\n";
    for (const auto& in : metadata.inputs)
        out << "uniform " << glslType (in.type) << " " << in.name << ";\n";
    out << "// ---- BUFFERS ----\n";
    for (const auto& target : bufferTargets (metadata))
        out << "uniform sampler2D " << target << ";\n";
    out << "// ---- BODY ----\n";
    out << initialiseMainImageOutput (renameNoiseFunctions (metadata.body))
               .replace ("gl_FragColor", "isf_FragColor");
    return out;
}

int bodyStartLine (const Metadata& metadata)
{
    // The 4 stands for the three marker lines plus one to reach the body itself: with 2 inputs and
    // 1 target the body starts at 43 + 4 + 2 + 1 = 50.
    return preambleLines + 4 + (int)metadata.inputs.size() + bufferTargets (metadata).size();
}

int sourceLineOf (const Metadata& metadata, int assembledLine)
{
    const int start = bodyStartLine (metadata);
    return assembledLine < start ? 0 : assembledLine - start + metadata.bodyFirstLine;
}
} // namespace vfx::isf
