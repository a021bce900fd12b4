// SPDX-License-Identifier: MIT
// Detection on the simulated bus: which interface is taken, what is opened, queried and
// closed on the way, and what the status list says.
#include "app_test.h"

namespace {

using hidsim::DeviceSpec;

DeviceSpec Mouse(std::vector<DWORD> opens = {}) {
  return {.vendor = 0x046D, .product = 0xC077, .descriptor = hidsim::BootMouseDescriptor(), .opens = std::move(opens)};
}
DeviceSpec Keyboard() {
  return {.vendor = 0x046D, .product = 0xC31C, .descriptor = hidsim::BootKeyboardDescriptor()};
}
DeviceSpec VendorOnly() { return {.vendor = 0x2702, .product = 0x1234, .descriptor = hidsim::VendorDescriptor(8)}; }
DeviceSpec ProductOnly() { return {.vendor = 0x1234, .product = 0x1980, .descriptor = hidsim::VendorDescriptor(8)}; }

// The journal of opening, querying and closing a candidate that does not match.
Strings Rejected(int minor) {
  std::string path = "/dev/hidraw" + std::to_string(minor);
  return {"enumerate " + std::to_string(minor) + " " + path, "open " + path + " ok", "attributes " + path,
          "close " + path};
}

// ... and of taking the device at `minor`: attributes, capabilities (the preparsed data
// given back as soon as they are read), the second open.
Strings Taken(int minor, const char* readOpen = "ok") {
  std::string path = "/dev/hidraw" + std::to_string(minor);
  return {"enumerate " + std::to_string(minor) + " " + path, "open " + path + " ok", "attributes " + path,
          "descriptor " + path, "free preparsed " + path, "open " + path + " " + readOpen};
}

Strings Join(std::initializer_list<Strings> parts) {
  Strings all;
  for (const Strings& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct DetectCase {
  const char* name;
  std::vector<DeviceSpec> devices;
  BOOL found;
  Strings status;
  Strings journal;
  bool readOpen;  // the second open, for reading, succeeded
};

class BusTest : public AppTest {
 protected:
  std::vector<hidsim::Device> devices_;

  void Plug(const std::vector<DeviceSpec>& descs) {
    for (const DeviceSpec& desc : descs) devices_.push_back(hidsim::AddDevice(desc));
  }
  int OpenOnBus() const {
    int n = 0;
    for (const hidsim::Device& d : devices_) n += d.OpenCount();
    return n;
  }
};

class DetectionTest : public BusTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectionTest, FindsTheFirstMatchingInterfaceAndHoldsOnlyItsHandles) {
  const DetectCase& c = GetParam();
  Plug(c.devices);
  TestDlg dlg;
  RunDialog(dlg, [&] {
    hidsim::ClearJournal();
    EXPECT_EQ(dlg.DetectDevice(), c.found);
    EXPECT_EQ(Lines(dlg.m_listStatus), c.status);
    EXPECT_EQ(hidsim::JournalLines(), c.journal);
    // The journal shows which device each open was of; the bus, that no other stays open.
    EXPECT_EQ(OpenOnBus(), (c.found ? 1 : 0) + (c.readOpen ? 1 : 0));
  });
  EXPECT_EQ(OpenOnBus(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Bus, DetectionTest,
    ::testing::Values(
        DetectCase{"NoInterface", {}, FALSE, {"Device not detected"}, {"snapshot 0", "enumerate 0 end", "destroy snapshot 0"}, false},
        DetectCase{"DeviceAtIndex2",
                   {Mouse(), Keyboard(), Ours(), Keyboard()},
                   TRUE,
                   {"Mouse detected"},
                   Join({{"snapshot 4"}, Rejected(0), Rejected(1), Taken(2), {"destroy snapshot 4"}}),
                   true},
        DetectCase{"TwoMatchesLowerIndexWins",
                   {Ours(), Ours()},
                   TRUE,
                   {"Mouse detected"},
                   Join({{"snapshot 2"}, Taken(0), {"destroy snapshot 2"}}),
                   true},
        DetectCase{"VendorOnlyRejected",
                   {VendorOnly(), Ours()},
                   TRUE,
                   {"Mouse detected"},
                   Join({{"snapshot 2"}, Rejected(0), Taken(1), {"destroy snapshot 2"}}),
                   true},
        DetectCase{"ProductOnlyRejected",
                   {ProductOnly(), Ours()},
                   TRUE,
                   {"Mouse detected"},
                   Join({{"snapshot 2"}, Rejected(0), Taken(1), {"destroy snapshot 2"}}),
                   true},
        DetectCase{"UnopenableInterfaceSkipped",
                   {Mouse({ERROR_ACCESS_DENIED}), Ours()},
                   TRUE,
                   {"Mouse detected"},
                   Join({{"snapshot 2", "enumerate 0 /dev/hidraw0", "open /dev/hidraw0 error 5"}, Taken(1), {"destroy snapshot 2"}}),
                   true},
        DetectCase{"ReadOpenFails",
                   {Ours(8, {ERROR_SUCCESS, ERROR_ACCESS_DENIED})},
                   TRUE,
                   {"Mouse detected", "I cann't open port for reading"},
                   Join({{"snapshot 1"}, Taken(0, "error 5"), {"destroy snapshot 1"}}),
                   false},
        DetectCase{"NothingMatches",
                   {Mouse(), VendorOnly(), ProductOnly()},
                   FALSE,
                   {"Device not detected"},
                   Join({{"snapshot 3"}, Rejected(0), Rejected(1), Rejected(2), {"enumerate 3 end", "destroy snapshot 3"}}),
                   false}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

class SearchAgainTest : public BusTest {};

// A further search appends below the earlier lines and first lets go of the earlier pair
// of handles, so the process never holds more than one pair.
TEST_F(SearchAgainTest, AppendsBelowAndClosesTheEarlierPairFirst) {
  Plug({Mouse(), Ours()});
  TestDlg dlg;
  RunDialog(dlg, [&] {
    ASSERT_TRUE(dlg.DetectDevice());
    hidsim::ClearJournal();
    ASSERT_TRUE(dlg.DetectDevice());
    EXPECT_EQ(Lines(dlg.m_listStatus), (Strings{"Mouse detected", "Mouse detected"}));
    EXPECT_EQ(hidsim::JournalLines(),
              Join({{"close /dev/hidraw1", "close /dev/hidraw1", "snapshot 2"}, Rejected(0), Taken(1), {"destroy snapshot 2"}}));
    EXPECT_EQ(OpenOnBus(), 2);

    // The device goes: the next search finds nothing and holds nothing, while the status
    // text and the capabilities of the last match stay.
    devices_[1].Remove();
    EXPECT_FALSE(dlg.DetectDevice());
    EXPECT_EQ(Lines(dlg.m_listStatus), (Strings{"Mouse detected", "Mouse detected", "Device not detected"}));
    EXPECT_EQ(OpenOnBus(), 0);
    // Nothing the program does shows these two until a later match replaces them.
    EXPECT_EQ(g_strStatus, "Mouse detected");
    EXPECT_EQ(g_caps.InputReportByteLength, 9);
  });
}

}  // namespace
