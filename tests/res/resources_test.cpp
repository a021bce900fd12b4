// SPDX-License-Identifier: MIT
// The compiled resources of Vantrel.rc, read back and checked field by field: from this
// test program's own .rsrc section (embedded the way every program gets it), from the
// Vantrel.res file the build compiled, and from the section of the built program vantrel.
#include <gtest/gtest.h>

#include <afxres.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "res/layer.h"
#include "resource.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Data = std::span<const std::uint8_t>;

// Little-endian reader over a resource's data; a read past the end fails the test.
class Cursor {
 public:
  explicit Cursor(Data d, size_t pos = 0) : d_(d), pos_(pos) {}
  size_t pos() const { return pos_; }
  bool ok() const { return ok_; }
  unsigned u8() { return take(1) ? d_[pos_ - 1] : 0; }
  unsigned u16() { return take(2) ? static_cast<unsigned>(d_[pos_ - 2] | d_[pos_ - 1] << 8) : 0; }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
  }
  int s16() { return static_cast<int16_t>(u16()); }
  std::string wstr() {
    std::string s;
    for (unsigned c = u16(); ok_ && c != 0; c = u16()) s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return s;
  }
  // sz_Or_Ord: 0 = none, 0xFFFF + ordinal, or a string. Ordinals come back as "#n".
  std::string nameOrOrdinal() {
    const size_t at = pos_;
    const unsigned first = u16();
    if (first == 0) return "";
    if (first == 0xFFFF) return "#" + std::to_string(u16());
    pos_ = at;
    return wstr();
  }
  void align4() { pos_ = (pos_ + 3) & ~size_t{3}; }
  void seek(size_t pos) { pos_ = pos; }

 private:
  bool take(size_t n) {
    if (!ok_ || d_.size() - std::min(pos_, d_.size()) < n) {
      ADD_FAILURE() << "read past the end at " << pos_;
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }
  Data d_;
  size_t pos_;
  bool ok_ = true;
};

Bytes readFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The .rsrc section of the built program, taken out as any resource tool would take it.
Bytes programSection() {
  std::string path = (std::filesystem::temp_directory_path() / "vantrel-rsrc-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  const std::string command = std::string("'") + VANTREL_OBJCOPY + "' -O binary --only-section=.rsrc '" +
                              VANTREL_PROGRAM + "' '" + path + "'";
  Bytes bytes;
  if (std::system(command.c_str()) == 0) bytes = readFile(path.c_str());
  unlink(path.c_str());
  return bytes;
}

// Where the compiled resources are read from.
struct Source {
  const char* name;
  Bytes (*bytes)();
};
const Source kSources[] = {
    {"embedded", [] {
       const Data d = res::EmbeddedImage();
       return Bytes(d.begin(), d.end());
     }},
    {"compiled_file", [] { return readFile(VANTREL_RES_FILE); }},
    {"vantrel_program", programSection},
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class Compiled : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    bytes_ = GetParam().bytes();
    ASSERT_FALSE(bytes_.empty());
    auto entries = res::ParseImage(bytes_);
    ASSERT_TRUE(entries);
    entries_ = std::move(*entries);
  }
  // The one resource of this type and ordinal name; its language is checked by the caller.
  const res::Entry* find(unsigned type, unsigned name) {
    const res::Entry* found = nullptr;
    for (const res::Entry& e : entries_)
      if (e.type.isOrdinal && e.type.ordinal == type && e.name.isOrdinal && e.name.ordinal == name) {
        EXPECT_EQ(found, nullptr) << "two resources " << type << "/" << name;
        found = &e;
      }
    EXPECT_NE(found, nullptr) << "no resource " << type << "/" << name;
    return found;
  }
  Bytes bytes_;
  std::vector<res::Entry> entries_;
};

constexpr unsigned kDialog = 5, kIcon = 3, kGroupIcon = 14, kVersion = 16;

TEST_P(Compiled, HoldsExactlyTheThreeResourcesInTheirLanguages) {
  std::vector<std::tuple<unsigned, unsigned, unsigned>> got;
  for (const res::Entry& e : entries_) {
    ASSERT_TRUE(e.type.isOrdinal && e.name.isOrdinal) << "a resource named by a string";
    got.emplace_back(e.type.ordinal, e.name.ordinal, e.language);
  }
  std::sort(got.begin(), got.end());
  const std::vector<std::tuple<unsigned, unsigned, unsigned>> expected{
      {kIcon, 1, 1049}, {kIcon, 2, 1049}, {kDialog, IDD_VANTREL_DIALOG, 1033},
      {kGroupIcon, IDR_MAINFRAME, 1049}, {kVersion, VS_VERSION_INFO, 1033}};
  EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------------------------------
// Dialog template 102.

struct Item {
  int id;
  unsigned classOrdinal;
  const char* caption;
  uint32_t style;
  int x, y, cx, cy;
};

constexpr unsigned kButton = 0x80, kListBox = 0x83;
const Item kItems[] = {
    {IDC_BUTTON_LEFT, kButton, "Left", 0x50010000, 7, 7, 34, 14},
    {IDC_BUTTON_RIGHT, kButton, "Right", 0x50010000, 135, 7, 31, 14},
    {IDC_RADIO_UP, kButton, "UP", 0x50020009, 70, 32, 26, 10},
    {IDC_RADIO_LEFT, kButton, "Left", 0x50000009, 26, 60, 28, 10},
    {IDC_RADIO_RIGHT, kButton, "Right", 0x50000009, 106, 60, 33, 10},
    {IDC_RADIO_BOTTOM, kButton, "Bottom", 0x50000009, 73, 94, 38, 10},
    {IDC_STATIC, kButton, "Move", 0x50000007, 20, 24, 129, 85},
    {IDC_LIST_STATUS, kListBox, "", 0x50A10101, 7, 111, 114, 89},
    {IDC_BEGIN, kButton, "BEGIN", 0x50010000, 45, 7, 50, 14},
    {IDC_STOP, kButton, "STOP", 0x50010000, 104, 7, 25, 14},
    {IDC_LIST_REPORT, kListBox, "", 0x50A10101, 122, 111, 44, 89},
};

TEST_P(Compiled, DialogTemplate) {
  const res::Entry* e = find(kDialog, IDD_VANTREL_DIALOG);
  ASSERT_NE(e, nullptr);
  Cursor c(e->data);
  EXPECT_EQ(c.u16(), 1u) << "dlgVer";
  EXPECT_EQ(c.u16(), 0xFFFFu) << "signature";
  EXPECT_EQ(c.u32(), 0u) << "helpID";
  EXPECT_EQ(c.u32(), 0x00040000u) << "exStyle";
  EXPECT_EQ(c.u32(), 0x90C800C0u) << "style";
  EXPECT_EQ(c.u16(), std::size(kItems)) << "cDlgItems";
  EXPECT_EQ(c.s16(), 0);
  EXPECT_EQ(c.s16(), 0);
  EXPECT_EQ(c.s16(), 173);
  EXPECT_EQ(c.s16(), 207);
  EXPECT_EQ(c.nameOrOrdinal(), "") << "menu";
  EXPECT_EQ(c.nameOrOrdinal(), "") << "window class";
  EXPECT_EQ(c.wstr(), "Vantrel") << "caption";
  EXPECT_EQ(c.u16(), 8u) << "point size";
  EXPECT_EQ(c.u16(), 0u) << "weight";
  EXPECT_EQ(c.u8(), 0u) << "italic";
  EXPECT_EQ(c.u8(), 1u) << "charset";
  EXPECT_EQ(c.wstr(), "MS Sans Serif");
  for (const Item& want : kItems) {
    SCOPED_TRACE(want.id);
    c.align4();
    EXPECT_EQ(c.u32(), 0u) << "helpID";
    EXPECT_EQ(c.u32(), 0u) << "exStyle";
    EXPECT_EQ(c.u32(), want.style) << "style";
    EXPECT_EQ(c.s16(), want.x);
    EXPECT_EQ(c.s16(), want.y);
    EXPECT_EQ(c.s16(), want.cx);
    EXPECT_EQ(c.s16(), want.cy);
    EXPECT_EQ(static_cast<int32_t>(c.u32()), want.id);
    EXPECT_EQ(c.nameOrOrdinal(), "#" + std::to_string(want.classOrdinal)) << "class";
    EXPECT_EQ(c.nameOrOrdinal(), want.caption) << "caption";
    EXPECT_EQ(c.u16(), 0u) << "creation data";
  }
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.pos(), e->data.size()) << "bytes after the last item";
}

// ---------------------------------------------------------------------------------------
// Icon group 128 and its images.

struct IconEntry {
  unsigned width, height, colours, planes, bitsPerPixel;
  uint32_t bytes;
  unsigned id;
};
const IconEntry kIconEntries[] = {
    {32, 32, 16, 1, 4, 744, 1},
    {16, 16, 16, 1, 4, 296, 2},
};

TEST_P(Compiled, IconGroup) {
  const res::Entry* e = find(kGroupIcon, IDR_MAINFRAME);
  ASSERT_NE(e, nullptr);
  Cursor c(e->data);
  EXPECT_EQ(c.u16(), 0u) << "reserved";
  EXPECT_EQ(c.u16(), 1u) << "type";
  EXPECT_EQ(c.u16(), std::size(kIconEntries)) << "count";
  for (const IconEntry& want : kIconEntries) {
    SCOPED_TRACE(want.id);
    EXPECT_EQ(c.u8(), want.width);
    EXPECT_EQ(c.u8(), want.height);
    EXPECT_EQ(c.u8(), want.colours);
    EXPECT_EQ(c.u8(), 0u) << "reserved";
    EXPECT_EQ(c.u16(), want.planes);
    EXPECT_EQ(c.u16(), want.bitsPerPixel);
    EXPECT_EQ(c.u32(), want.bytes);
    EXPECT_EQ(c.u16(), want.id);
  }
  EXPECT_EQ(c.pos(), e->data.size());
}

// The standard 16-colour palette. Each entry is stored blue, green, red, 0, so that read as a
// DWORD it is 0x00RRGGBB.
const uint32_t kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                               0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

TEST_P(Compiled, IconImages) {
  for (const IconEntry& want : kIconEntries) {
    SCOPED_TRACE(want.id);
    const res::Entry* e = find(kIcon, want.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data.size(), want.bytes);
    Cursor c(e->data);
    EXPECT_EQ(c.u32(), 40u) << "header size";
    EXPECT_EQ(c.u32(), want.width);
    EXPECT_EQ(c.u32(), want.height * 2) << "colour bitmap and mask";
    EXPECT_EQ(c.u16(), 1u) << "planes";
    EXPECT_EQ(c.u16(), 4u) << "bits per pixel";
    EXPECT_EQ(c.u32(), 0u) << "compression";
    c.seek(40);
    for (uint32_t colour : kPalette) EXPECT_EQ(c.u32(), colour);
    const size_t colourBitmap = (want.width * 4 + 31) / 32 * 4 * want.height;
    const size_t mask = (want.width + 31) / 32 * 4 * want.height;
    EXPECT_EQ(40 + 64 + colourBitmap + mask, e->data.size());
  }
}

// The images are the icon file's, unchanged.
TEST_P(Compiled, IconImagesAreTheIconFiles) {
  const Bytes ico = readFile(VANTREL_ICO_FILE);
  ASSERT_GE(ico.size(), 6u + 16 * std::size(kIconEntries));
  Cursor dir(ico, 6);
  for (const IconEntry& want : kIconEntries) {
    dir.seek(6 + 16 * (want.id - 1) + 8);
    const uint32_t size = dir.u32(), offset = dir.u32();
    ASSERT_LE(uint64_t{offset} + size, ico.size());
    const res::Entry* e = find(kIcon, want.id);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(std::equal(e->data.begin(), e->data.end(), ico.begin() + offset, ico.begin() + offset + size))
        << "image " << want.id;
  }
}

// ---------------------------------------------------------------------------------------
// Version block 1.

// One node of the version tree: wLength, wValueLength, wType, the key, the value, children.
struct Node {
  unsigned valueLength = 0, type = 0;
  std::string key;
  Data value;
  std::vector<Node> children;
};

Node readNode(Data d, size_t at, size_t limit) {
  Cursor c(d, at);
  Node n;
  const unsigned length = c.u16();
  n.valueLength = c.u16();
  n.type = c.u16();
  n.key = c.wstr();
  c.align4();
  const size_t end = at + length;
  EXPECT_LE(end, limit) << n.key;
  if (end > limit) return n;
  const size_t valueBytes = n.type == 1 ? n.valueLength * 2 : n.valueLength;  // text counts WCHARs
  EXPECT_LE(c.pos() + valueBytes, end) << n.key;
  n.value = d.subspan(std::min(c.pos(), end), std::min(valueBytes, end - std::min(c.pos(), end)));
  c.seek(c.pos() + valueBytes);
  for (c.align4(); c.pos() < end; c.align4()) {
    n.children.push_back(readNode(d, c.pos(), end));
    Cursor length_of(d, c.pos());
    const unsigned childLength = length_of.u16();
    if (childLength == 0) break;
    c.seek(c.pos() + childLength);
  }
  return n;
}

std::string textOf(const Node& n) {
  EXPECT_EQ(n.type, 1u) << n.key << " is not text";
  std::string s;
  Cursor c(n.value);
  for (size_t i = 0; i < n.valueLength; ++i) s.push_back(static_cast<char>(c.u16()));
  EXPECT_TRUE(!s.empty() && s.back() == '\0') << n.key << " without its terminator";
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

TEST_P(Compiled, VersionFixedInfo) {
  const res::Entry* e = find(kVersion, VS_VERSION_INFO);
  ASSERT_NE(e, nullptr);
  const Node root = readNode(e->data, 0, e->data.size());
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  EXPECT_EQ(root.type, 0u);
  ASSERT_EQ(root.value.size(), 52u);
  Cursor c(root.value);
  const std::pair<const char*, uint32_t> fields[] = {
      {"signature", VS_FFI_SIGNATURE},
      {"structure version", VS_FFI_STRUCVERSION},
      {"file version high", 0x00010000},
      {"file version low", 0x00000001},
      {"product version high", 0x00010000},
      {"product version low", 0x00000001},
      {"flags mask", VS_FFI_FILEFLAGSMASK},
      {"flags", VS_FF_DEBUG},
      {"operating system", VOS__WINDOWS32},
      {"file type", VFT_APP},
      {"file subtype", VFT2_UNKNOWN},
      {"file date high", 0},
      {"file date low", 0},
  };
  for (const auto& [name, value] : fields) EXPECT_EQ(c.u32(), value) << name;
}

TEST_P(Compiled, VersionStringsAndTranslation) {
  const res::Entry* e = find(kVersion, VS_VERSION_INFO);
  ASSERT_NE(e, nullptr);
  const Node root = readNode(e->data, 0, e->data.size());
  ASSERT_EQ(root.children.size(), 2u);
  const Node& strings = root.children[0];
  EXPECT_EQ(strings.key, "StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const Node& table = strings.children[0];
  EXPECT_EQ(table.key, "040904B0");

  const std::pair<const char*, const char*> kStrings[] = {
      {"CompanyName", ""},
      {"FileDescription", "Vantrel MFC Application"},
      {"FileVersion", "1, 0, 0, 1"},
      {"InternalName", "Vantrel"},
      {"LegalCopyright", nullptr},  // our own one-line notice
      {"LegalTrademarks", ""},
      {"OriginalFilename", "Vantrel.EXE"},
      {"ProductName", "Vantrel Application"},
      {"ProductVersion", "1, 0, 0, 1"},
  };
  ASSERT_EQ(table.children.size(), std::size(kStrings));
  for (size_t i = 0; i < std::size(kStrings); ++i) {
    const Node& s = table.children[i];
    EXPECT_EQ(s.key, kStrings[i].first);
    const std::string value = textOf(s);
    if (kStrings[i].second != nullptr) {
      EXPECT_EQ(value, kStrings[i].second) << s.key;
    } else {
      EXPECT_FALSE(value.empty()) << s.key;
      EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << s.key;
      EXPECT_EQ(value.find('\0'), std::string::npos) << s.key;
    }
  }

  const Node& vars = root.children[1];
  EXPECT_EQ(vars.key, "VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  const Node& translation = vars.children[0];
  EXPECT_EQ(translation.key, "Translation");
  EXPECT_EQ(translation.type, 0u);
  EXPECT_EQ(Bytes(translation.value.begin(), translation.value.end()), (Bytes{0x09, 0x04, 0xB0, 0x04}));
}

INSTANTIATE_TEST_SUITE_P(Resources, Compiled, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The same resources through the calls the program makes, in their languages.

struct Language {
  LPCSTR type;
  int name;
  WORD language;
  bool present;
};
const Language kLanguages[] = {
    {RT_DIALOG, IDD_VANTREL_DIALOG, 1033, true},  {RT_DIALOG, IDD_VANTREL_DIALOG, 1049, false},
    {RT_VERSION, VS_VERSION_INFO, 1033, true},    {RT_VERSION, VS_VERSION_INFO, 1049, false},
    {RT_GROUP_ICON, IDR_MAINFRAME, 1049, true},   {RT_GROUP_ICON, IDR_MAINFRAME, 1033, false},
    {RT_ICON, 1, 1049, true},                     {RT_ICON, 2, 1049, true},
    {RT_ICON, 1, 1033, false},
};

TEST(ProgramResources, EachInItsLanguage) {
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(testing::Message() << l.name << " in " << l.language);
    SetLastError(0);
    HRSRC r = FindResourceExA(nullptr, l.type, MAKEINTRESOURCEA(l.name), l.language);
    EXPECT_EQ(r != nullptr, l.present);
    if (!l.present) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
    }
  }
}

struct Found {
  LPCSTR type;
  int name;
  DWORD size;
};
const Found kFound[] = {
    {RT_GROUP_ICON, IDR_MAINFRAME, 34}, {RT_ICON, 1, 744}, {RT_ICON, 2, 296}, {RT_DIALOG, IDD_VANTREL_DIALOG, 0},
    {RT_VERSION, VS_VERSION_INFO, 0},
};

TEST(ProgramResources, FindResourceFindsBothLanguages) {
  HMODULE self = GetModuleHandleA(nullptr);
  for (const Found& f : kFound) {
    SCOPED_TRACE(f.name);
    HRSRC r = FindResourceA(self, MAKEINTRESOURCEA(f.name), f.type);
    ASSERT_NE(r, nullptr) << "error " << GetLastError();
    if (f.size != 0) {
      EXPECT_EQ(SizeofResource(self, r), f.size);
    }
    const void* p = LockResource(LoadResource(self, r));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u) << "templates are read in place";
  }
  SetLastError(0);
  EXPECT_EQ(FindResourceA(self, MAKEINTRESOURCEA(IDR_MAINFRAME), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(FindResourceA(self, MAKEINTRESOURCEA(1), RT_MENU), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

}  // namespace
