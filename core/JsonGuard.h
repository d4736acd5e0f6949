#pragma once

// Text the framework's JSON parser cannot take safely: nesting deeper than maxNesting (it
// recurses once per bracket), a number whose whole part or exponent would overflow its integers
// (undefined behaviour), or a minus sign without a digit after it (it then reads on past the end
// of the text). Scans bytes: brackets, quotes, signs and digits are ASCII, which never occurs
// inside a UTF-8 sequence. The parser takes strings in single quotes as well. The text is
// NUL-terminated UTF-8; outside text is checked with this before it is parsed.

namespace kelvo
{
bool unsafeForJsonParser (const char* text, int maxNesting);
} // namespace kelvo
