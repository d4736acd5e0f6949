#pragma once

// Saves that failed where the user would not see it (analysis results on the library thread,
// the outputs file): each kind is told once per run, the rest go to the log only. The subsystem
// that failed names what was not saved and why, translated; the main component shows it. Callable
// from any thread; the listener runs on the message thread.

#include <juce_core/juce_core.h>

#include <functional>

namespace kelvo::savefailures
{
// Why writing into the folder failed, as a German text for the translator: the disk is full, the
// folder is read-only, or the empty text when neither can be told.
const char* reasonForFolder (const juce::File& folder);
// The same for an error text of the database ("database or disk is full", "attempt to write a
// readonly database").
const char* reasonForDatabaseError (const juce::String& message);

// Reports a failed save of the kind (a fixed name, such as "analysis"); the first report of a
// kind in this run reaches the listener with the text, later ones are dropped.
void report (const char* kind, const juce::String& shownText);

// Set by the main component; null to stop. Reports made before a listener is set wait for it.
void setListener (std::function<void (const juce::String& shownText)> listener);

// For the tests: forgets the kinds already told and the waiting reports.
void resetForTests();
} // namespace kelvo::savefailures
