#pragma once

// Where a file chooser opens: at the folder the user last took something from with a chooser of
// the same kind in this run, while that folder still exists, else at the home folder (never at
// "/" or at a folder that is gone). Message thread.

#include <juce_core/juce_core.h>

namespace settings
{
juce::File chooserStartFolder (const juce::String& kind);
// Keeps the chosen file's folder, or the chosen folder itself; a cancelled choice (no file)
// changes nothing.
void rememberChooserFolder (const juce::String& kind, const juce::File& chosen);
} // namespace settings
