// Decoding one RT_ICON image (a DIB with its AND mask, or a PNG).
#pragma once

#include <cstddef>

class QImage;

namespace u32 {

// Decodes an icon image as stored in an RT_ICON resource: a BITMAPINFOHEADER whose height
// counts the colour bitmap and the 1-bit AND mask (1, 4, 8, 24 or 32 bits per pixel,
// uncompressed), or a PNG. Every offset is checked against `size`; false for anything else.
bool DecodeIconImage(const void* data, size_t size, QImage* out);

}  // namespace u32
