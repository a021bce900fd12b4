// SPDX-License-Identifier: MIT
// Icon images: decoding one RT_ICON image (a DIB with its AND mask, or a PNG), and what
// painting needs of an icon.
#pragma once

#include <windows.h>

#include <QImage>

#include <cstddef>
#include <vector>

namespace u32 {

// Decodes an icon image as stored in an RT_ICON resource: a BITMAPINFOHEADER whose height
// counts the colour bitmap and the 1-bit AND mask (1, 4, 8, 24 or 32 bits per pixel,
// uncompressed), or a PNG. Every offset is checked against `size`; false for anything else.
bool DecodeIconImage(const void* data, size_t size, QImage* out);

// The images an icon holds, one per size (empty for a handle that is no icon).
std::vector<QImage> ImagesOf(HICON icon);

// The image to draw at cx x cy: the one of that size, else the nearest one scaled.
QImage Best(const std::vector<QImage>& images, int cx, int cy);

}  // namespace u32
