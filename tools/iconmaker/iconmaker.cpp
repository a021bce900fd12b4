// SPDX-License-Identifier: MIT
// vantrel-iconmaker: draws the Vantrel application icon (a mouse sending reports, shown by
// an arrow) and writes it as the two-image Windows icon file the resource script embeds,
// or as PNG files for the desktop.
//
//   vantrel-iconmaker ico <file.ico>           both images: 32x32 and 16x16, 16 colours
//   vantrel-iconmaker png <16|32|64|128> <file.png>
//                                              one image, RGBA, transparent background
//   vantrel-iconmaker svg <file.svg>           the 32x32 picture as a scalable image
//
// The larger PNGs and the SVG are the 32x32 picture itself, each of its pixels a square of
// 2x2 or 4x4 pixels or of one SVG unit: software centres and large launchers then show the
// very icon the program's window carries rather than a second drawing that could drift
// from it.
//
// The output depends on nothing but this file, so regenerating res/Vantrel.ico gives the
// same bytes (a test checks that).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The standard 16-colour palette, in its usual order, as red, green, blue.
constexpr std::array<std::array<uint8_t, 3>, 16> kPalette{{
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
}};

// Picture letters: '.' is transparent, the others name a palette entry.
constexpr int kTransparent = -1;
int paletteIndex(char c) {
  switch (c) {
    case 'k': return 0;   // black: outlines, cable
    case 'g': return 8;   // grey: shading
    case 's': return 7;   // silver: body
    case 'w': return 15;  // white: highlight
    case 'b': return 12;  // blue: the pressed left button
    case 'y': return 11;  // yellow: the arrow
    default: return kTransparent;
  }
}

constexpr std::array<std::string_view, 32> kArt32{
    "............k...................",
    "...........k....................",
    "...........k....................",
    "..........k.....................",
    "..........k.....................",
    "........kkkkk...................",
    "......kkbbksskk.................",
    ".....kbbbbkssssk................",
    "....kbbbbbksssssk...............",
    "....kbbbbbksssssk...............",
    "...kbbbbbbkssssssk..............",
    "...kbbbbbbkssssssk.......k......",
    "...kbbbbbbkssssssk.......kk.....",
    "...kbbbbbbkssssssk.......kyk....",
    "...kkkkkkkkkkkkkkk.......kyyk...",
    "...kwsssssssssssgk.kkkkkkkyyyk..",
    "...kwsssssssssssgk.kyyyyyyyyyyk.",
    "...kwsssssssssssgk.kyyyyyyyyyyyk",
    "...kwsssssssssssgk.kyyyyyyyyyyk.",
    "...kwsssssssssssgk.kkkkkkkyyyk..",
    "...kwsssssssssssgk.......kyyk...",
    "...kwsssssssssssgk.......kyk....",
    "...kwsssssssssssgk.......kk.....",
    "...kwsssssssssssgk.......k......",
    "...kwsssssssssssgk..............",
    "...kwsssssssssssgk..............",
    "....kwsssssssssgk...............",
    "....kwgsssssssggk...............",
    ".....kkgggggggkk................",
    ".......kkkkkkk..................",
    "................................",
    "................................",
};

constexpr std::array<std::string_view, 16> kArt16{
    ".....k..........",
    "....k...........",
    "...kkk..........",
    "..kbksk.........",
    ".kbbkssk........",
    ".kbbkssk....k...",
    ".kbbkssk....kk..",
    ".kkkkkkk.kkkkyk.",
    ".kwsssgk.kyyyyyk",
    ".kwsssgk.kkkkyk.",
    ".kwsssgk....kk..",
    ".kwsssgk....k...",
    ".kwsssgk........",
    "..kwggk.........",
    "...kkk..........",
    "................",
};

struct Picture {
  int size;
  const std::string_view* rows;
  int at(int x, int y) const { return paletteIndex(rows[y][static_cast<size_t>(x)]); }
};

constexpr Picture kPicture32{32, kArt32.data()};
constexpr Picture kPicture16{16, kArt16.data()};

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put32be(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

size_t rowBytes(int width, int bitsPerPixel) {
  return static_cast<size_t>((width * bitsPerPixel + 31) / 32 * 4);
}

// One icon image: BITMAPINFOHEADER (height counts colour bitmap and mask together), the
// palette, the 4-bit colour bitmap and the 1-bit mask, both bottom-up with rows padded to
// four bytes. Transparent pixels are black in the colour bitmap and set in the mask, so
// that AND-then-XOR leaves the background untouched.
Bytes iconImage(const Picture& p) {
  const size_t xorRow = rowBytes(p.size, 4);
  const size_t andRow = rowBytes(p.size, 1);
  const auto imageBytes = static_cast<uint32_t>((xorRow + andRow) * static_cast<size_t>(p.size));
  Bytes b;
  put32(b, 40);
  put32(b, static_cast<uint32_t>(p.size));
  put32(b, static_cast<uint32_t>(p.size * 2));
  put16(b, 1);
  put16(b, 4);
  put32(b, 0);  // BI_RGB
  put32(b, imageBytes);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  for (const auto& c : kPalette) {
    b.push_back(c[2]);
    b.push_back(c[1]);
    b.push_back(c[0]);
    b.push_back(0);
  }
  for (int y = p.size - 1; y >= 0; --y) {
    Bytes row(xorRow, 0);
    for (int x = 0; x < p.size; ++x) {
      const int i = p.at(x, y);
      const auto nibble = static_cast<uint8_t>(i == kTransparent ? 0 : i);
      row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 == 0 ? nibble << 4 : nibble);
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  for (int y = p.size - 1; y >= 0; --y) {
    Bytes row(andRow, 0);
    for (int x = 0; x < p.size; ++x)
      if (p.at(x, y) == kTransparent) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// The icon file: directory header, one 16-byte entry per image, then the images in the
// same order (the resource compiler numbers them 1, 2 in this order).
Bytes iconFile() {
  const std::array<const Picture*, 2> pictures{&kPicture32, &kPicture16};
  std::vector<Bytes> images;
  for (const Picture* p : pictures) images.push_back(iconImage(*p));
  Bytes b;
  put16(b, 0);
  put16(b, 1);
  put16(b, static_cast<uint32_t>(images.size()));
  auto offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    b.push_back(static_cast<uint8_t>(pictures[i]->size));
    b.push_back(static_cast<uint8_t>(pictures[i]->size));
    b.push_back(16);  // colours
    b.push_back(0);
    put16(b, 1);  // planes
    put16(b, 4);  // bits per pixel
    put32(b, static_cast<uint32_t>(images[i].size()));
    put32(b, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const Bytes& image : images) b.insert(b.end(), image.begin(), image.end());
  return b;
}

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void pngChunk(Bytes& out, const char type[4], const Bytes& data) {
  put32be(out, static_cast<uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put32be(out, crc32(typed.data(), typed.size()));
}

// A PNG of the picture, each of its pixels `scale` by `scale` pixels, 8-bit RGBA. The image data is a zlib stream of stored (uncompressed)
// deflate blocks: the pictures are tiny, and it keeps the tool free of a compression library.
Bytes pngFile(const Picture& p, int scale = 1) {
  const int size = p.size * scale;
  Bytes raw;
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < size; ++x) {
      const int i = p.at(x / scale, y / scale);
      const auto& c = kPalette[static_cast<size_t>(i == kTransparent ? 0 : i)];
      raw.insert(raw.end(), c.begin(), c.end());
      raw.push_back(i == kTransparent ? 0 : 0xFF);
    }
  }
  Bytes z{0x78, 0x01};
  for (size_t pos = 0;;) {
    const size_t n = std::min<size_t>(raw.size() - pos, 0xFFFF);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    put16(z, static_cast<uint32_t>(n));
    put16(z, static_cast<uint32_t>(~n & 0xFFFF));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    if (last) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32be(z, (b << 16) | a);

  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32be(header, static_cast<uint32_t>(size));
  put32be(header, static_cast<uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits per channel, RGBA, deflate, filter method 0, no interlace
  pngChunk(out, "IHDR", header);
  pngChunk(out, "IDAT", z);
  pngChunk(out, "IEND", {});
  return out;
}

// The picture as SVG: one unit per pixel, each run of same-coloured pixels in a row one
// rectangle. crispEdges keeps the pixels square at any size instead of blurring their seams.
std::string svgFile(const Picture& p) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(p.size) +
                    "\" height=\"" + std::to_string(p.size) + "\" viewBox=\"0 0 " + std::to_string(p.size) +
                    " " + std::to_string(p.size) + "\" shape-rendering=\"crispEdges\">\n"
                    "<title>Vantrel</title>\n";
  char colour[8];
  for (int y = 0; y < p.size; ++y) {
    for (int x = 0; x < p.size;) {
      const int i = p.at(x, y);
      int end = x + 1;
      while (end < p.size && p.at(end, y) == i) ++end;
      if (i != kTransparent) {
        const auto& c = kPalette[static_cast<size_t>(i)];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c[0], c[1], c[2]);
        out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(end - x) + "\" height=\"1\" fill=\"" + colour + "\"/>\n";
      }
      x = end;
    }
  }
  out += "</svg>\n";
  return out;
}

bool writeFile(const char* path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) {
    std::fprintf(stderr, "vantrel-iconmaker: cannot write %s\n", path);
    return false;
  }
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: vantrel-iconmaker ico <file.ico>\n"
               "       vantrel-iconmaker png <16|32|64|128> <file.png>\n"
               "       vantrel-iconmaker svg <file.svg>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "ico") == 0) return writeFile(argv[2], iconFile()) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "png") == 0) {
    const std::string size = argv[2];
    if (size == "16") return writeFile(argv[3], pngFile(kPicture16)) ? 0 : 1;
    if (size == "32") return writeFile(argv[3], pngFile(kPicture32)) ? 0 : 1;
    if (size == "64") return writeFile(argv[3], pngFile(kPicture32, 2)) ? 0 : 1;
    if (size == "128") return writeFile(argv[3], pngFile(kPicture32, 4)) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "svg") == 0) {
    const std::string svg = svgFile(kPicture32);
    return writeFile(argv[2], Bytes(svg.begin(), svg.end())) ? 0 : 1;
  }
  return usage();
}
