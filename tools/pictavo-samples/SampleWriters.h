// Writers for the formats Qt does not write itself: TIFF (through libtiff), Targa and PCX
// (by hand, uncompressed Targa and run-length PCX). Each takes an RGB32 picture.
#pragma once

#include <string>

class QImage;

bool WriteTiff(const QImage& picture, const std::string& path);
bool WriteTga(const QImage& picture, const std::string& path);
bool WritePcx(const QImage& picture, const std::string& path);
