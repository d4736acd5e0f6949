#include "audio/PadPlayer.h"

void PadPlayer::render (float*, float*, int) noexcept {}
