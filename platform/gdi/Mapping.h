// Mapping modes: how logical units relate to device pixels.
//
// MM_TEXT is one logical unit per device pixel, y growing downwards. MM_HIMETRIC is a
// hundredth of a millimetre per unit, y growing upwards, scaled by the device's
// LOGPIXELSX/Y (2540 units to the inch), which is what printing uses to turn a picture's
// pixels into a paper size. The mode affects the conversions below; drawing calls keep
// taking device-sized logical units, since nothing draws in a metric mode.
#pragma once

#include "platform/gdi/WindowDC.h"

constexpr int MM_TEXT = 1;
constexpr int MM_HIMETRIC = 3;

// Returns the previous mode, or 0 for a bad context or a mode not offered here.
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);

// Convert count points in place, origins included: device point d and logical point l meet
// where (d - viewport origin) scaled by the mode equals (l - window origin). False (points
// left alone) for a bad context, a device without a resolution, or a result out of range.
BOOL DPtoLP(HDC dc, POINT* points, int count);
BOOL LPtoDP(HDC dc, POINT* points, int count);
