#pragma once
// The renderer reads the same sampling record the texture assets load: one definition for both.

#include "assets/formats/TextureDescription.h"
