#pragma once

// Conversion of the other DJ program's MIDI mapping files ("*.midi.xml") into profiles: plain
// note and control-change controls of the first four decks and a few master controls. Scripts,
// LED outputs and every other group are counted as not convertible. The files are outside input:
// they go through the safe controller XML reader and numbers saturate.
//
// Pure functions; callable from any thread. The library's importMixxxMappings uses them.

#include <juce_core/juce_core.h>

#include <optional>

namespace mixxx
{
std::optional<juce::String> controlToAction (const juce::String& group, const juce::String& key);
bool isButtonScriptKey (const juce::String& key);
// "0x.." hexadecimal (other characters passed over) or leading decimal digits; empty gives -1.
// Values beyond int saturate.
int parseNumber (const juce::String& text);
juce::String childText (const juce::XmlElement& element, juce::StringRef tag);
juce::String makeProfileId (const juce::String& name);
} // namespace mixxx
