/*
 * Builds the list of features a visual uses that the renderer lacks. Metadata answers for imported
 * images, the caller says whether there is a vertex shader, and a scan of the shader body finds
 * the remaining names as whole words outside comments. Each feature is listed once, with the line
 * of its first use.
 */
#include "vfx/engine/shader/UnsupportedFeatures.h"

#include "settings/Localisation.h"

#include <array>

namespace vfx::isf
{
namespace
{
bool isIdentifierChar (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The values index the array that scanCode returns; featureCount is its size and must stay last.
enum Feature
{
    date,
    fragNormCoord,
    imageRect,
    featureCount
};

// First line of each feature in the code, comments skipped; 0 where it is not used.
std::array<int, featureCount> scanCode (const juce::String& body, int firstLine)
{
    std::array<int, featureCount> found{};
    int line = firstLine;
    juce::String word;
    // Ends the current word and records it under the current line, so it has to run before line is
    // advanced. Whole words are compared: MY_DATE is no hit, while logo_imgRect matches by its
    // ending.
    const auto finishWord = [&]
    {
        if (word.isEmpty())
            return;
        const auto note = [&] (Feature f)
        {
            if (found[(size_t)f] == 0)
                found[(size_t)f] = line;
        };
        if (word == "DATE")
            note (date);
        else if (word == "vv_FragNormCoord")
            note (fragNormCoord);
        else if (word.endsWith ("_imgRect"))
            note (imageRect);
        word.clear();
    };
    for (auto p = body.getCharPointer(); !p.isEmpty();)
    {
        const auto c = *p;
        if (c == '/' && p[1] == '/')
        {
            // A comment ends a word, just as a blank does. The line end is left for the main loop,
            // which counts it.
            finishWord();
            while (!p.isEmpty() && *p != '\n')
                ++p;
            continue;
        }
        if (c == '/' && p[1] == '*')
        {
            finishWord();
            p += 2;
            while (!p.isEmpty() && !(*p == '*' && p[1] == '/'))
            {
                if (*p == '\n')
                    ++line;
                ++p;
            }
            if (!p.isEmpty())
                p += 2;
            continue;
        }
        if (isIdentifierChar (c))
            word += c;
        else
            finishWord();
        if (c == '\n')
            ++line;
        ++p;
    }
    // The text may end in the middle of a word.
    finishWord();
    return found;
}

int lineOf (const juce::String& source, int index)
{
    return index < 0 ? 1 : countLines (source.substring (0, index)) + 1;
}
} // namespace

std::vector<UnsupportedFeature> findUnsupportedFeatures (const juce::String& source, bool ownVertexShader)
{
    std::vector<UnsupportedFeature> list;
    // The vertex shader is a separate file, so there is no line in this source to point at.
    if (ownVertexShader)
        list.push_back ({ tr ("nutzt einen eigenen Vertex-Shader (.vs), der hier nicht verwendet wird"), 1 });
    const auto metadata = parseMetadata (source);
    if (metadata.importsImages)
        list.push_back ({ tr ("importiert Bilder (IMPORTED), was nicht unterstützt wird"),
                          lineOf (source, source.indexOf ("\"IMPORTED\"")) });
    const auto code = scanCode (metadata.body, metadata.bodyFirstLine);
    if (code[date] != 0)
        list.push_back ({ tr ("nutzt DATE, das nicht unterstützt wird"), code[date] });
    if (code[fragNormCoord] != 0)
        list.push_back ({ tr ("nutzt vv_FragNormCoord, das nicht unterstützt wird"), code[fragNormCoord] });
    if (code[imageRect] != 0)
        list.push_back (
            { tr ("nutzt Bildrechtecke (_imgRect), die nicht unterstützt werden"), code[imageRect] });
    return list;
}

bool hasOwnVertexShader (const juce::File& visualFolder)
{
    if (!visualFolder.isDirectory())
        return false;
    int seen = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (visualFolder, false, "*", juce::File::findFiles))
    {
        // Counts files of any kind, so a huge folder cannot hold up the caller.
        if (++seen > maxFolderEntriesSearched)
            break;
        // Ignores case, so ".VS" is found too.
        if (entry.getFile().getFileExtension().equalsIgnoreCase (".vs"))
            return true;
    }
    return false;
}

juce::String describeUnsupported (const std::vector<UnsupportedFeature>& features)
{
    juce::StringArray lines;
    for (const auto& f : features)
        lines.add (f.text);
    return lines.joinIntoString ("\n");
}
} // namespace vfx::isf
