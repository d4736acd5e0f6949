#pragma once

// The controller services write their status lines, import reports and certification reports in
// German; the pages show them in the interface's language. The fixed pieces of those texts are
// looked up in the translation tables, the names, numbers and file names in them stay as they are.
// Any thread: the texts are in the language in force while they are built.

#include "controllers/hid/ControllerEmulator.h"
#include "controllers/hid/ProfileLibrary.h"
#include "controllers/midi/MidiControllerProfileLibrary.h"

#include <juce_core/juce_core.h>

namespace controllertexts
{
// "Kanal 1 · Note 35 · device" of a learned assignment.
juce::String assignment (const juce::String& described);
// The MIDI mapper's or the HID manager's status line.
juce::String statusLine (const juce::String& status);
// An import's counts on the first line; then each file that failed with its reason, then the
// profiles it replaced, one a line. Either report may be absent.
juce::String importReport (const MidiControllerProfileLibrary::ImportReport* midi,
                           const kelvo::hid::ProfileLibrary::ImportReport* hid);
// A profile library's refusal to save or delete a profile.
juce::String profileMessage (const juce::String& message);
// A text of the HID library or manager (a refused profile, report or capture) in the interface's
// language.
juce::String hidMessage (const juce::String& message);
// The one-line result and the whole text of a certification.
juce::String reportSummary (const kelvo::hardware::CertificationReport& report);
juce::String reportText (const kelvo::hardware::CertificationReport& report);
} // namespace controllertexts
