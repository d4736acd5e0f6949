#pragma once

// The names of an Ogg Vorbis or Opus file's comments as the file spells them. TagLib writes every
// comment name in upper case when it saves; restoreNames puts each name back as it stood, in
// place (a name keeps its length), and sets the checksums of the pages it changed.

#include <taglib/tiostream.h>

#include <string>
#include <vector>

namespace OggCommentNames
{
// Empty when the file is no Ogg Vorbis or Opus file with a comment header.
std::vector<std::string> read (TagLib::IOStream& stream);
void restoreNames (TagLib::IOStream& stream, const std::vector<std::string>& names);
} // namespace OggCommentNames
