// SPDX-License-Identifier: MIT
// The resource calls on images the test makes: types and names by ordinal and by string,
// the language fallback, the errors, and what the parser refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <thread>

#include "res/layer.h"
#include "resbuilder.h"

using namespace restest;

namespace {

// The ordinal of RT_RCDATA as a plain number, so it serves both the image builder and
// MAKEINTRESOURCEA.
constexpr unsigned kRcData = 10;

// A failure is recorded but does not stop the test; the caller goes on with null, which the find
// calls take to mean the program itself.
HMODULE load(const Bytes& image) {
  HMODULE m = res::AddImageModule(image);
  EXPECT_NE(m, nullptr);
  return m;
}

// The marker keeps missing data apart from an empty resource, which gives "". The length comes
// from SizeofResource, so the data needs no terminator.
std::string dataOf(HMODULE m, HRSRC r) {
  const auto* p = static_cast<const char*>(LockResource(LoadResource(m, r)));
  return p == nullptr ? std::string("<null>") : std::string(p, SizeofResource(m, r));
}

// Six resources in the languages and kinds of name the lookups have to tell apart.
const Bytes& sample() {
  // Each row is type, name, language and data. The icons list 0x0419 before 0x0407, so the lowest
  // language and the first one in the file are different answers. The image is built once, and
  // initialising a static local is thread-safe, so several threads may call this.
  static const Bytes image = restest::image({
      {{5}, {102}, 0x0409, text("dialog en-US")},
      {{5}, {102}, 0x0419, text("dialog ru-RU")},
      {{14}, {128}, 0x0419, text("icons ru-RU")},
      {{14}, {128}, 0x0407, text("icons de-DE")},
      {{kRcData}, {"CONFIG"}, 0x0000, text("neutral config")},
      {{"MYTYPE"}, {"THING"}, 0x0809, text("en-GB thing")},
      {{kRcData}, {7}, 0x0009, text("")},
  });
  return image;
}

struct Lookup {
  const char* what;
  LPCSTR type;
  LPCSTR name;
  // An int rather than a WORD, so that -1 stays distinct from 0, which is passed to
  // FindResourceExA as LANG_NEUTRAL.
  int language;  // -1: FindResourceA
  const char* data;  // nullptr: not found
  DWORD error;
};

// Some rows depend on numbers. The user's language is expected to be 0x0409, whose primary part,
// the low ten bits, is 0x0009; that is how the neutral request for RCDATA 7 finds its resource.
// "#65541" is 65536 + 5, so cutting it to a WORD would give 5, RT_DIALOG, and wrongly find dialog
// 102. The rows for missing things tell apart an unknown type, an unknown name under a known type,
// and an unknown language under a known name.
const Lookup kLookups[] = {
    {"ordinal, exact language", RT_DIALOG, MAKEINTRESOURCEA(102), 0x0419, "dialog ru-RU", 0},
    {"neutral request prefers the user's language", RT_DIALOG, MAKEINTRESOURCEA(102), -1, "dialog en-US", 0},
    {"neutral request falls back to the lowest language", RT_GROUP_ICON, MAKEINTRESOURCEA(128), -1,
     "icons de-DE", 0},
    {"LANG_NEUTRAL with FindResourceExA is the same fallback", RT_GROUP_ICON, MAKEINTRESOURCEA(128), 0,
     "icons de-DE", 0},
    {"neutral resource", MAKEINTRESOURCEA(kRcData), "CONFIG", -1, "neutral config", 0},
    {"string name, any case", MAKEINTRESOURCEA(kRcData), "Config", -1, "neutral config", 0},
    {"string type and name", "mytype", "thing", -1, "en-GB thing", 0},
    {"#n names an ordinal", "#5", "#102", 0x0409, "dialog en-US", 0},
    {"primary-language resource for the user's language", MAKEINTRESOURCEA(kRcData), MAKEINTRESOURCEA(7), -1, "",
     0},
    {"a language the resource does not have", RT_DIALOG, MAKEINTRESOURCEA(102), 0x0407, nullptr,
     ERROR_RESOURCE_LANG_NOT_FOUND},
    {"no neutral fallback for a particular language", MAKEINTRESOURCEA(kRcData), "CONFIG", 0x0409, nullptr,
     ERROR_RESOURCE_LANG_NOT_FOUND},
    {"missing name", RT_DIALOG, MAKEINTRESOURCEA(103), -1, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
    {"a string is not the ordinal it spells", RT_DIALOG, "102", -1, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
    {"an ordinal is not a string", MAKEINTRESOURCEA(kRcData), "#0", -1, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
    {"longer name", MAKEINTRESOURCEA(kRcData), "CONFIGS", -1, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
    {"missing type", RT_VERSION, MAKEINTRESOURCEA(1), -1, nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
    {"# beyond a WORD is a name", "#65541", MAKEINTRESOURCEA(102), -1, nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
};

void PrintTo(const Lookup& c, std::ostream* os) { *os << c.what; }

class Lookups : public ::testing::TestWithParam<Lookup> {};

TEST_P(Lookups, FindsWhatWindowsFinds) {
  const Lookup& c = GetParam();
  HMODULE m = load(sample());
  SetLastError(0);
  // The two calls take their arguments in different orders: FindResourceA wants the name before
  // the type, FindResourceExA the type before the name.
  HRSRC r = c.language < 0 ? FindResourceA(m, c.name, c.type)
                           : FindResourceExA(m, c.type, c.name, static_cast<WORD>(c.language));
  if (c.data == nullptr) {
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  } else {
    // Stops here on null, since there would be no resource to read the data from.
    ASSERT_NE(r, nullptr) << "error " << GetLastError();
    EXPECT_EQ(dataOf(m, r), c.data);
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, Lookups, ::testing::ValuesIn(kLookups),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique, so two descriptions must differ in
                           // more than punctuation.
                           std::string n;
                           for (const char* p = info.param.what; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(Modules, TheProgramIsTheNullModule) {
  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), self);
  // Compares the two results with each other, so it holds whether or not the program contains
  // dialog 102.
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(102), RT_DIALOG),
            FindResourceA(self, MAKEINTRESOURCEA(102), RT_DIALOG));
  SetLastError(0);
  // Asking for a system DLL by name fails too: there is no module of that name here.
  EXPECT_EQ(GetModuleHandleA("kernel32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Zero bytes are a valid image and get a module handle, but lookups report that there is no
// resource data at all. With just the leading empty entry, as in the next test, there is data and
// the error becomes the missing type.
TEST(Modules, AnEmptyImageHasNoResources) {
  HMODULE m = load({});
  SetLastError(0);
  EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(1), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

TEST(Modules, AnImageOfOnlyTheEmptyEntryHasNoTypes) {
  HMODULE m = load(emptyEntry());
  SetLastError(0);
  EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(1), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(Modules, UnknownHandlesAreRefused) {
  // Its address is a non-null value that was never given out as a handle, so a check for null
  // alone would not refuse it.
  int notAModule = 0;
  SetLastError(0);
  EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(&notAModule), MAKEINTRESOURCEA(1), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  SetLastError(0);
  EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&notAModule)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LockResource(nullptr), nullptr);
}

// The data a resource handle gives is the module's own copy, whichever module the handle
// came from: the caller's buffer may go away.
TEST(Modules, AModuleKeepsItsOwnCopy) {
  HMODULE m;
  {
    Bytes image = restest::image({{{kRcData}, {1}, 0x0409, text("kept")}});
    m = load(image);
    // Overwrites the buffer before it is freed, so a module that still pointed into it would show
    // 0xEE bytes rather than happen to find the old text.
    std::fill(image.begin(), image.end(), 0xEE);
  }
  HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(kRcData));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(dataOf(m, r), "kept");
  EXPECT_EQ(dataOf(nullptr, r), "kept");
  // Checks that the data starts on a DWORD boundary in memory.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(LockResource(LoadResource(m, r))) % 4, 0u);
}

// One thread keeps adding modules while this one looks up and sizes a resource of a module loaded
// earlier. Its handles must stay usable however much the set of modules grows.
TEST(Modules, LookupsWhileModulesAreAdded) {
  HMODULE m = load(sample());
  std::thread adder([] {
    for (int i = 0; i < 200; ++i) res::AddImageModule(sample());
  });
  for (int i = 0; i < 200; ++i) {
    HRSRC r = FindResourceExA(m, RT_DIALOG, MAKEINTRESOURCEA(102), 0x0419);
    ASSERT_NE(r, nullptr);
    // "dialog ru-RU" is 12 characters long.
    ASSERT_EQ(SizeofResource(m, r), 12u);
  }
  adder.join();
}

// ---------------------------------------------------------------------------------------
// The parser.

TEST(ParseImage, ReadsEveryField) {
  Bytes image = restest::image({{{"TYPE"}, {"Name"}, 0x0419, text("abcde")}, {{3}, {2}, 0x0409, text("xy")}});
  // The offset is 32 + 8 + 10 + 10 = 60: each name takes four UTF-16 units and a terminator, 10
  // bytes. 60 is already a multiple of four, so no padding comes before the field, and this is its
  // low byte.
  image[32 + 8 + 10 + 10] = 7;  // data version: after the empty entry, the sizes, "TYPE" and "Name"
  const auto entries = res::ParseImage(image);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const res::Entry& a = (*entries)[0];
  EXPECT_FALSE(a.type.isOrdinal);
  EXPECT_EQ(a.type.name, u"TYPE");
  EXPECT_EQ(a.name.name, u"Name");
  EXPECT_EQ(a.language, 0x0419);
  EXPECT_EQ(a.memoryFlags, 0x1030);
  EXPECT_EQ(a.dataVersion, 7u);
  EXPECT_EQ(std::string(a.data.begin(), a.data.end()), "abcde");
  const res::Entry& b = (*entries)[1];
  EXPECT_TRUE(b.type.isOrdinal);
  EXPECT_EQ(b.type.ordinal, 3);
  EXPECT_EQ(b.name.ordinal, 2);
  EXPECT_EQ(std::string(b.data.begin(), b.data.end()), "xy");
}

TEST(ParseImage, AcceptsAnEmptyImageAndAnUnpaddedEnd) {
  ASSERT_TRUE(res::ParseImage({}));
  EXPECT_TRUE(res::ParseImage({})->empty());
  Bytes image = restest::image({{{kRcData}, {1}, 0, text("abc")}});
  // "abc" takes three bytes and one of padding, so this leaves the data complete and removes just
  // the filler.
  image.pop_back();  // the padding after the last data
  const auto entries = res::ParseImage(image);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].data.size(), 3u);
}

// apply is a plain function pointer, so the lambdas in the table cannot capture anything.
struct Damage {
  const char* what;
  void (*apply)(Bytes&);
};

// Offsets into an image of the empty entry (0..31) and one resource named by strings:
// 32 data size, 36 header size, 40 the type "AB", 46 the name "C".
Bytes victim() { return restest::image({{{"AB"}, {"C"}, 0x0409, text("payload!")}}); }

// Writes the value in little-endian order, lowest byte first: 9 at offset 32 puts 9 in byte 32 and
// 0 in bytes 33 to 35. The caller must leave room for four bytes at the offset.
void setDword(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The header of victim() is 36 bytes: 8 for the sizes, 6 and 4 for the names, 2 of padding and 16
// of fixed fields. Data therefore starts at 68 and its 8 bytes end the image at 76, so a size of 9
// is one too many. The huge sizes aim at 32-bit overflow: 68 + 0xFFFFFFF0 wraps to 52 and 32 +
// 0xFFFFFFFC to 28, both of which look as if they were inside the image.
const Damage kDamages[] = {
    {"cut inside the sizes", [](Bytes& b) { b.resize(36); }},
    {"cut inside the header", [](Bytes& b) { b.resize(50); }},
    {"cut inside the data", [](Bytes& b) { b.erase(b.end() - 4, b.end()); }},
    {"data size beyond the end", [](Bytes& b) { setDword(b, 32, 9); }},
    {"huge data size", [](Bytes& b) { setDword(b, 32, 0xFFFFFFF0u); }},
    {"huge header size", [](Bytes& b) { setDword(b, 36, 0xFFFFFFFCu); }},
    {"header size below its fields", [](Bytes& b) { setDword(b, 36, 16); }},
    {"header size below the sizes", [](Bytes& b) { setDword(b, 36, 4); }},
    {"header size not DWORD-aligned", [](Bytes& b) { setDword(b, 36, 37); }},
    {"name without its terminator", [](Bytes& b) {
       // Fill the names and what follows up to the header's end with letters.
       const uint32_t header = b[36] | b[37] << 8;
       // With a header of 36 bytes this fills offsets 40 to 67, leaving no zero unit in the
       // header. The search for a terminator has to stop at the header's end and not carry on into
       // the data.
       for (size_t i = 40; i < 32 + header; i += 2) {
         b[i] = 'X';
         b[i + 1] = 0;
       }
     }},
    {"type that is neither ordinal nor name", [](Bytes& b) { b[40] = b[41] = 0; }},
    {"no leading empty entry", [](Bytes& b) { b.erase(b.begin(), b.begin() + 32); }},
    {"leading entry with data", [](Bytes& b) { setDword(b, 0, 4); }},
    {"trailing bytes", [](Bytes& b) { b.insert(b.end(), {1, 2, 3, 4}); }},
    {"16-bit .res", [](Bytes& b) { b = {0xFF, 0x05, 0x00, 0xFF, 0x66, 0x00, 0x30, 0x10, 0x04, 0, 0, 0, 1, 2, 3, 4}; }},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class Damaged : public ::testing::TestWithParam<Damage> {};

TEST_P(Damaged, IsRefusedWhole) {
  Bytes image = victim();
  // The undamaged image must parse first; otherwise a refusal below would say nothing about the
  // damage.
  ASSERT_TRUE(res::ParseImage(image));
  GetParam().apply(image);
  EXPECT_FALSE(res::ParseImage(image));
  SetLastError(0);
  // The module call must refuse what the parser refuses, and report it as ERROR_INVALID_DATA
  // without adding a module.
  EXPECT_EQ(res::AddImageModule(image), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

INSTANTIATE_TEST_SUITE_P(Images, Damaged, ::testing::ValuesIn(kDamages), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// Every prefix of a good image is either refused or a clean reading of fewer entries:
// never a read past the end (the sanitizer builds watch for that).
TEST(ParseImage, EveryPrefixIsSafe) {
  const Bytes image = restest::image({{{"AB"}, {"C"}, 0x0409, text("payload!")}, {{3}, {1}, 0x0419, text("x")}});
  // Runs from the empty prefix to the complete image, both included. Cuts at an entry's end may be
  // accepted, so the test does not demand a refusal.
  for (size_t n = 0; n <= image.size(); ++n) {
    // A separate copy of exactly n bytes, so reading past the cut leaves the allocation instead of
    // landing in the rest of the image.
    const Bytes prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    const auto entries = res::ParseImage(prefix);
    if (entries) {
      for (const res::Entry& e : *entries) {
        // Entries point into the buffer that was parsed, which must therefore outlive them. Start
        // and end are both checked, the end being allowed to equal the buffer's end.
        EXPECT_GE(e.data.data(), prefix.data());
        EXPECT_LE(e.data.data() + e.data.size(), prefix.data() + prefix.size());
      }
    }
  }
}

// The real resources with a few bytes changed or the end cut off, many times over (a fixed
// seed, so a failure repeats): whatever the parser accepts lies inside the image.
TEST(ParseImage, DamagedCompiledResourcesStayInBounds) {
  const auto good = res::EmbeddedImage();
  ASSERT_FALSE(good.empty());
  uint32_t state = 0x2702'1980u;
  // A xorshift generator: the same start value gives the same sequence on each run. The state must
  // not be zero, since shifts and XORs would keep it zero for good.
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int round = 0; round < 3000; ++round) {
    // Starts again from the good image, so damage does not add up over the rounds and most of the
    // structure survives to be parsed.
    Bytes image(good.begin(), good.end());
    // Gives one to four changes; two of them may hit the same byte.
    const unsigned changes = 1 + next() % 4;
    for (unsigned i = 0; i < changes; ++i) {
      const size_t at = next() % image.size();
      // One time in four the byte becomes 0xFF, which favours very large sizes and the 0xFFFF that
      // marks an ordinal; otherwise it is the low byte of a fresh number.
      image[at] = static_cast<uint8_t>(next() % 4 == 0 ? 0xFF : next());
    }
    // About one round in eight also loses its end. The new length is below the old one and may be
    // zero.
    if (next() % 8 == 0) image.resize(next() % image.size());
    const auto entries = res::ParseImage(image);
    // A refusal is a good outcome here; bounds matter just for the images that are accepted.
    if (!entries) continue;
    for (const res::Entry& e : *entries) {
      ASSERT_GE(e.data.data(), image.data());
      ASSERT_LE(e.data.data() + e.data.size(), image.data() + image.size());
    }
  }
}

}  // namespace
