#pragma once

// Colours the shader editor's code: the usual GLSL classes plus the names the host supplies to
// every visual (the standard ISF names and every DJ_ name). Called by the code editor on the
// message thread, line by line; no state of its own.

#include <juce_gui_extra/juce_gui_extra.h>

namespace vfx
{
class VfxGlslTokeniser : public juce::CodeTokeniser
{
public:
    enum TokenType
    {
        error = 0,
        comment,
        keyword,
        builtin,
        hostUniform,
        preprocessor,
        string,
        number,
        punctuation,
        identifier
    };

    int readNextToken (juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

    // keyword, builtin, hostUniform or identifier for a whole identifier.
    static int classifyIdentifier (const juce::String& name);
};
} // namespace vfx
