// SPDX-License-Identifier: MIT
// The installed udev rule against real hidraw nodes: inside the test VM, uhid devices with
// the right and with near-miss identities, each judged by udev's own rule engine
// (`udevadm test`). Only the node of vendor 0x2702, product 0x1980 may get the seat tag.
// uhid devices have no USB parent, so this also shows that the rule does not lean on one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "udev_rule_text.h"  // kVantrelUdevRule: the text of dist/linux/70-vantrel.rules
#include "virtual_device.h"

namespace {

constexpr const char* kRulesDir = "/run/udev/rules.d";
constexpr const char* kRuleFile = "/run/udev/rules.d/70-vantrel.rules";

std::string Udevadm() { return vm::BesideThisProgram("udevadm"); }

std::string Capture(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen((command + " 2>&1").c_str(), "r"), pclose);
  std::string out;
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
  return out;
}

// What udev would do for the node's "add" event, rules evaluated, nothing applied.
std::string UdevTest(const std::string& node) {
  const std::string name = node.substr(node.rfind('/') + 1);
  return Capture(Udevadm() + " test --action=add /sys/class/hidraw/" + name);
}

// The tags this event's rules set. TAGS would also carry tags an earlier event stored in
// udev's database for a node of the same number. The properties come one a line, as
// KEY=value from udev 252 and indented under a heading from udev 257.
std::string CurrentTagsOf(const std::string& out) {
  const std::string key = "CURRENT_TAGS=";
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, key.size(), key) == 0) return line.substr(start + key.size());
  }
  return "";
}

class UdevRule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mkdir("/run", 0755);
    mkdir("/run/udev", 0755);
    mkdir(kRulesDir, 0755);
    std::ofstream(kRuleFile) << kVantrelUdevRule;
  }
  // No udev daemon runs to forget removed devices: start every case from an empty database.
  void SetUp() override { Capture("rm -rf /run/udev/data"); }
};

TEST_F(UdevRule, UdevReadsTheRuleWithoutComplaint) {
  vm::VirtualDevice dev({"--vendor", "0x2702", "--product", "0x1980"});
  ASSERT_TRUE(dev.ok());
  const std::string out = UdevTest(dev.node());
  EXPECT_NE(out.find(std::string("Reading rules file: ") + kRuleFile), std::string::npos) << out;
  EXPECT_EQ(out.find("70-vantrel.rules:"), std::string::npos) << "udev complains:\n" << out;
}

struct Identity {
  const char* vendor;
  const char* product;
  bool access;
};

void PrintTo(const Identity& id, std::ostream* os) { *os << id.vendor << ":" << id.product; }

class UdevRuleIdentity : public UdevRule, public ::testing::WithParamInterface<Identity> {};

TEST_P(UdevRuleIdentity, SeatAccessOnlyForTheDevice) {
  const Identity id = GetParam();
  // The device itself is present too, so a rule that tagged every node once the device is
  // there would show.
  vm::VirtualDevice device({"--vendor", "0x2702", "--product", "0x1980"});
  vm::VirtualDevice other({"--vendor", id.vendor, "--product", id.product});
  ASSERT_TRUE(device.ok());
  ASSERT_TRUE(other.ok());
  const std::string out = UdevTest(other.node());
  const std::string tags = CurrentTagsOf(out);
  EXPECT_EQ(tags.find(":uaccess:") != std::string::npos, id.access)
      << id.vendor << ":" << id.product << " tags '" << tags << "'\n"
      << out;
}

INSTANTIATE_TEST_SUITE_P(Identities, UdevRuleIdentity,
                         ::testing::Values(Identity{"0x2702", "0x1980", true},    // the device
                                           Identity{"0x2702", "0x1981", false},   // same vendor, next product
                                           Identity{"0x2702", "0x0001", false},   // same vendor, other product
                                           Identity{"0x1980", "0x2702", false},   // the two swapped
                                           Identity{"0x0002", "0x1980", false},   // other vendor, same product
                                           Identity{"0x2703", "0x1980", false}),  // next vendor
                         [](const auto& info) {
                           return std::string("v") + (info.param.vendor + 2) + "_p" + (info.param.product + 2);
                         });

}  // namespace
