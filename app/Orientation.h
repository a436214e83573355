// Turning a 24-bit picture (rows top first, unpadded) the way its file says it stands, so that
// what was shot upright is shown upright.
#pragma once

#include "platform/kernel/Types.h"

// Turns the picture by an Orientation value (1..8, as ZorvexGetOrientation reports it). The
// four that keep the shape are done in place; the four that exchange width and height write
// one new global block and free the old one, so a turned picture costs one extra copy, once.
// Rows [*filledTop, *filledBottom) that came from the file follow the rows they were; the
// quarter turns make them columns, and the whole picture then counts as filled (zero rows
// are black pixels). False, with everything as it was, when the new block cannot be had or
// the value is not 2..8; 1 changes nothing and gives true.
bool TurnUpright(BYTE** pixels, int* width, int* height, int orientation, int* filledTop,
                 int* filledBottom);
