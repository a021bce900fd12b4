// SPDX-License-Identifier: MIT
// BEGIN's search on the simulated bus: which interface is taken, what is opened, queried
// and closed on the way, and what the status list says.
#include "program.h"

#include <algorithm>

namespace {

using namespace program;
using hidsim::DeviceSpec;

DeviceSpec Mouse(std::vector<DWORD> opens = {}) {
  return {.vendor = 0x046D, .product = 0xC077, .descriptor = hidsim::BootMouseDescriptor(), .opens = std::move(opens)};
}
DeviceSpec Keyboard() { return {.vendor = 0x046D, .product = 0xC31C, .descriptor = hidsim::BootKeyboardDescriptor()}; }
DeviceSpec VendorOnly() { return {.vendor = 0x2702, .product = 0x1234, .descriptor = hidsim::VendorDescriptor(8)}; }
DeviceSpec ProductOnly() { return {.vendor = 0x1234, .product = 0x1980, .descriptor = hidsim::VendorDescriptor(8)}; }

// What happens to each interface the search reaches, by position on the bus.
enum class Fate { Rejected, Unopenable, Taken, TakenReadOpenFails };

struct DetectCase {
  const char* name;
  std::vector<DeviceSpec> devices;
  std::vector<Fate> fates;  // of the first fates.size() interfaces; the rest are never reached
  Strings status;
};

class Detection : public ProgramTest, public testing::WithParamInterface<DetectCase> {};

// The journal of one search, up to the search's end (a reader started after it reads on
// its own handle, which only adds to the journal after this point).
Strings Expected(const std::vector<hidsim::Device>& devices, const std::vector<Fate>& fates) {
  Strings j{"snapshot " + std::to_string(devices.size())};
  bool taken = false;
  for (size_t i = 0; i < fates.size(); ++i) {
    const std::string path = devices[i].Path();
    j.push_back("enumerate " + std::to_string(i) + " " + path);
    if (fates[i] == Fate::Unopenable) {
      j.push_back("open " + path + " error 5");
      continue;
    }
    j.push_back("open " + path + " ok");
    j.push_back("attributes " + path);
    if (fates[i] == Fate::Rejected) {
      j.push_back("close " + path);
      continue;
    }
    j.push_back("descriptor " + path);
    j.push_back("free preparsed " + path);
    j.push_back("open " + path + (fates[i] == Fate::Taken ? " ok" : " error 5"));
    taken = true;
  }
  if (!taken) j.push_back("enumerate " + std::to_string(devices.size()) + " end");
  j.push_back("destroy snapshot " + std::to_string(devices.size()));
  return j;
}

Strings UpToTheSearchsEnd(Strings journal) {
  auto end = std::find_if(journal.begin(), journal.end(),
                          [](const std::string& line) { return line.rfind("destroy snapshot", 0) == 0; });
  if (end != journal.end()) journal.erase(end + 1, journal.end());
  return journal;
}

TEST_P(Detection, TakesTheFirstMatchingInterfaceAndClosesEverythingAtTheEnd) {
  const DetectCase& c = GetParam();
  std::vector<hidsim::Device> devices;
  for (const DeviceSpec& desc : c.devices) devices.push_back(hidsim::AddDevice(desc));
  Strings journal;
  RunProgram([&](Driver& d) {
    d.Click(IDC_BEGIN);
    ASSERT_TRUE(Driver::WaitFor([&](const Log& log) { return log.status.size() >= c.status.size(); }));
    Driver::Idle(50);
    journal = hidsim::JournalLines();
    EXPECT_EQ(d.Lines(IDC_LIST_STATUS), c.status);
  });
  EXPECT_EQ(UpToTheSearchsEnd(journal), Expected(devices, c.fates));
  for (const hidsim::Device& device : devices) EXPECT_EQ(device.OpenCount(), 0) << device.Path();
}

const Strings kFound{"Mouse detected", "Create Reading", "9"};

INSTANTIATE_TEST_SUITE_P(
    Bus, Detection,
    testing::Values(
        DetectCase{"NoInterface", {}, {}, {"Device not detected"}},
        DetectCase{"DeviceAtIndex2",
                   {Mouse(), Keyboard(), Ours(), Keyboard()},
                   {Fate::Rejected, Fate::Rejected, Fate::Taken},
                   kFound},
        DetectCase{"TwoMatchesLowerIndexWins", {Ours(), Ours()}, {Fate::Taken}, kFound},
        DetectCase{"VendorOnlyAndProductOnlyRejected",
                   {VendorOnly(), ProductOnly(), Ours()},
                   {Fate::Rejected, Fate::Rejected, Fate::Taken},
                   kFound},
        DetectCase{"UnopenableInterfaceSkipped",
                   {Mouse({ERROR_ACCESS_DENIED}), Ours()},
                   {Fate::Unopenable, Fate::Taken},
                   kFound},
        DetectCase{"ReadOpenFails",
                   {Ours(8, {ERROR_SUCCESS, ERROR_ACCESS_DENIED})},
                   {Fate::TakenReadOpenFails},
                   {"Mouse detected", "I cann't open port for reading", "Create Reading", "9"}},
        DetectCase{"NothingMatches",
                   {Mouse(), VendorOnly(), ProductOnly()},
                   {Fate::Rejected, Fate::Rejected, Fate::Rejected},
                   {"Device not detected"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
