#include "streaming/EncoderOutput.h"

namespace streaming
{
namespace
{
// Lines that say what the encoder saw or guessed, never why it ended.
bool isInformation (const juce::String& line)
{
    static const char* const contained[] = { "Guessed Channel Layout", "Last message repeated",
                                             "Estimating duration from bitrate", "Press [q]" };
    for (const char* text : contained)
        if (line.contains (text))
            return true;
    const auto trimmed = line.trimStart();
    for (const char* start :
         { "Input #", "Output #", "Stream mapping:", "Stream #", "Metadata:", "Duration:" })
        if (trimmed.startsWith (start))
            return true;
    return false;
}

bool namesTheCause (const juce::String& line)
{
    static const char* const causes[] = {
        "broken pipe",
        "connection refused",
        "connection reset",
        "timed out",
        "i/o error",
        "input/output error",
        "http error",
        "server returned",
        "unexpected stream",
        "refused",
        "rejected",
        "forbidden",
        "unauthorized",
        "no route to host",
        "unreachable",
        "failed to resolve",
        "name or service not known",
        "permission denied",
        "end of file",
    };
    for (const char* cause : causes)
        if (line.containsIgnoreCase (cause))
            return true;
    return false;
}
} // namespace

juce::String summariseEncoderOutput (const juce::String& output, int maxChars)
{
    juce::StringArray lines, causes, others;
    lines.addLines (output);
    for (auto line : lines)
    {
        line = line.trimEnd();
        if (line.trim().isEmpty() || isInformation (line))
            continue;
        if (!namesTheCause (line))
            others.add (line);
        else if (!causes.contains (line)) // a cause said twice is read once
            causes.add (line);
    }
    auto text = causes.joinIntoString ("\n");
    if (text.length() >= maxChars)
        return text.substring (0, maxChars);
    auto rest = others.joinIntoString ("\n");
    if (rest.isEmpty())
        return text;
    if (text.isNotEmpty())
        text << "\n";
    return text + rest.getLastCharacters (maxChars - text.length());
}
} // namespace streaming
