// SPDX-License-Identifier: MIT
// Parsing DLGTEMPLATE and DLGTEMPLATEEX images into what the dialog is made from.
#include "template.h"

#include <strings.h>
#include <cstring>

namespace u32 {
namespace {

// Template strings are UTF-16; the program's text is 8-bit, so characters beyond Latin-1
// become '?'. Strings are capped so a damaged template cannot run away.
class Reader {
 public:
  explicit Reader(const BYTE* p) : base_(p), p_(p) {}
  WORD Word() {
    WORD v;
    std::memcpy(&v, p_, 2);
    p_ += 2;
    return v;
  }
  DWORD Dword() {
    DWORD v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return v;
  }
  short Short() { return static_cast<short>(Word()); }
  BYTE Byte() { return *p_++; }
  bool String(std::string* out) {
    out->clear();
    for (int n = 0; n < 4096; ++n) {
      WORD c = Word();
      if (!c) return true;
      out->push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
    return false;
  }
  // sz_Or_Ord: 0 none, 0xFFFF then an ordinal, else a string.
  bool NameOrOrdinal(WORD* ordinal, std::string* name, bool* present) {
    WORD first;
    std::memcpy(&first, p_, 2);
    *ordinal = 0;
    name->clear();
    if (first == 0) {
      p_ += 2;
      *present = false;
      return true;
    }
    *present = true;
    if (first == 0xFFFF) {
      p_ += 2;
      *ordinal = Word();
      return true;
    }
    return String(name);
  }
  void AlignDword() {
    auto off = static_cast<size_t>(p_ - base_);
    p_ += (4 - off % 4) % 4;
  }
  void Skip(size_t n) { p_ += n; }

 private:
  const BYTE* base_;
  const BYTE* p_;
};

}  // namespace

std::optional<DialogDesc> ParseTemplate(const void* image) {
  if (!image) return std::nullopt;
  Reader r(static_cast<const BYTE*>(image));
  DialogDesc d;
  WORD ver = r.Word();
  WORD sig = r.Word();
  bool ex = ver == 1 && sig == 0xFFFF;
  WORD count;
  if (ex) {
    d.helpId = r.Dword();
    d.exStyle = r.Dword();
    d.style = r.Dword();
  } else {
    Reader plain(static_cast<const BYTE*>(image));
    r = plain;
    d.style = r.Dword();
    d.exStyle = r.Dword();
  }
  count = r.Word();
  d.x = r.Short();
  d.y = r.Short();
  d.cx = r.Short();
  d.cy = r.Short();
  WORD ord;
  std::string name;
  bool present;
  if (!r.NameOrOrdinal(&ord, &name, &present)) return std::nullopt;
  d.hasMenu = present;
  if (!r.NameOrOrdinal(&ord, &name, &present)) return std::nullopt;
  d.hasClass = present;
  if (!r.String(&d.title)) return std::nullopt;
  if (d.style & DS_SETFONT) {
    d.hasFont = true;
    d.pointSize = r.Word();
    if (ex) {
      d.weight = r.Word();
      d.italic = r.Byte() != 0;
      d.charset = r.Byte();
    }
    if (!r.String(&d.face)) return std::nullopt;
  }
  for (WORD i = 0; i < count; ++i) {
    r.AlignDword();
    ItemDesc it;
    if (ex) {
      it.helpId = r.Dword();
      it.exStyle = r.Dword();
      it.style = r.Dword();
    } else {
      it.style = r.Dword();
      it.exStyle = r.Dword();
    }
    it.x = r.Short();
    it.y = r.Short();
    it.cx = r.Short();
    it.cy = r.Short();
    it.id = ex ? r.Dword() : r.Word();
    bool hasClass;
    if (!r.NameOrOrdinal(&it.classOrdinal, &it.className, &hasClass) || !hasClass) return std::nullopt;
    WORD titleOrd;
    bool hasTitle;
    if (!r.NameOrOrdinal(&titleOrd, &it.title, &hasTitle)) return std::nullopt;
    // Creation data: in the extended form the count of bytes that follow, in the plain form
    // a size that includes its own word.
    WORD extra = r.Word();
    if (ex)
      r.Skip(extra);
    else if (extra >= 2)
      r.Skip(extra - 2u);
    d.items.push_back(std::move(it));
  }
  return d;
}

std::optional<Kind> ClassOf(const ItemDesc& it) {
  if (it.classOrdinal == 0x0080) return Kind::Button;
  if (it.classOrdinal == 0x0083) return Kind::ListBox;
  if (!it.classOrdinal) {
    if (strcasecmp(it.className.c_str(), "Button") == 0) return Kind::Button;
    if (strcasecmp(it.className.c_str(), "ListBox") == 0) return Kind::ListBox;
  }
  return std::nullopt;
}

}  // namespace u32
