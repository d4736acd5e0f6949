#pragma once

// Numbers read from outside text. The framework's reader keeps an exponent's digits in an int,
// and ten or more of them overflow it (undefined behaviour); this reader takes the same forms
// without that fault.

#include <juce_core/juce_core.h>

namespace kelvo
{
// The number at the start of the text, after any white space, in the framework's forms: an
// optional sign, then "nan", "inf" or digits with at most one '.' and an optional exponent.
// 0 when there is none; '.' is the decimal point whatever the process's locale.
double doubleFromText (const char* utf8);
double doubleFromText (const juce::String& text);
} // namespace kelvo
