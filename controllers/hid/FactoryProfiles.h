#pragma once

// The HID profiles built into the program, made in code (no files). The library validates them
// at every load like any stored profile.

#include "controllers/hid/ControllerProfile.h"

#include <vector>

namespace kelvo::hid
{
// Traktor Kontrol F1: 4 x 4 pads as hot cues (columns are decks, shift gives cues 5 to 8),
// filter and volume knobs per deck, browse encoder and buttons; pad colours and loaded lights.
ControllerProfile makeTraktorKontrolF1Profile();

std::vector<ControllerProfile> factoryProfiles();
} // namespace kelvo::hid
