// The foundation's fixed-size heap under the name the rest of the foundation uses.
#pragma once

#include "foundation/memory/TFixedSizeHeap.h"
#include "foundation/memory/TMemoryHeap.h"

using TFixedHeap = TFixedSizeHeap;
