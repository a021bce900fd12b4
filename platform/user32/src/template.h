// SPDX-License-Identifier: MIT
// Dialog templates: what a DLGTEMPLATE or DLGTEMPLATEEX image describes.
#pragma once

#include "internal.h"

#include <optional>
#include <string>
#include <vector>

namespace u32 {

struct ItemDesc {
  DWORD helpId = 0, exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  WORD classOrdinal = 0;
  std::string className;
  std::string title;
};

struct DialogDesc {
  DWORD helpId = 0, exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  bool hasMenu = false;
  bool hasClass = false;
  std::string title;
  bool hasFont = false;
  WORD pointSize = 0, weight = 0;
  bool italic = false;
  BYTE charset = 0;
  std::string face;
  std::vector<ItemDesc> items;
};

// Either form of template; nothing when the image is null or damaged.
std::optional<DialogDesc> ParseTemplate(const void* image);

// The predefined class an item names, if it is one the layer has.
std::optional<Kind> ClassOf(const ItemDesc& it);

}  // namespace u32
