// SPDX-License-Identifier: MIT
// res: what the resource layer offers beyond the Win32 calls (FindResourceA, FindResourceExA,
// LoadResource, LockResource, SizeofResource, GetModuleHandleA, declared in windows.h).
//
// A program's resources are a standard 32-bit .res image, embedded unchanged by
// vantrel_embed_resources() (cmake/VantrelResources.cmake). The calls find them through the
// program's module handle, GetModuleHandleA(nullptr), or a null module.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace res {

// A resource type or name as the image stores it: an ordinal or a UTF-16 string.
struct Id {
  bool isOrdinal = true;
  WORD ordinal = 0;
  std::u16string name;

  friend bool operator==(const Id&, const Id&) = default;
};

// One resource of an image. `data` points into the image it was parsed from.
struct Entry {
  Id type;
  Id name;
  WORD language = 0;
  WORD memoryFlags = 0;
  DWORD dataVersion = 0;
  DWORD version = 0;
  DWORD characteristics = 0;
  std::span<const std::uint8_t> data;
};

// Reads a .res image: the leading empty entry, then DWORD-aligned entries whose header and
// data lie wholly inside the image. An empty image holds no resources. Any entry that does
// not fit, a string without its terminator or an image that does not start with the empty
// entry makes the whole image malformed (nullopt): nothing of a damaged image is trusted.
// The empty entries themselves are not listed.
std::optional<std::vector<Entry>> ParseImage(std::span<const std::uint8_t> image);

// The image embedded in this program's .rsrc section; empty when it has none.
std::span<const std::uint8_t> EmbeddedImage();

// Makes a module of an image the caller supplies (copied), so that the Win32 calls can be
// used on it like on the program's own module. It stays valid until the program ends.
// Returns null with ERROR_INVALID_DATA when the image is malformed.
HMODULE AddImageModule(std::span<const std::uint8_t> image);

// The language FindResourceA prefers (the "user default" of the Windows language fallback).
// Fixed: nothing in the environment changes which resources the program uses.
inline constexpr WORD kUserDefaultLanguage = 0x0409;

}  // namespace res
