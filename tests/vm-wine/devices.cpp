// SPDX-License-Identifier: MIT
// The VM's device service for the Win32 driver: Wine cannot hand a Linux program a Win32
// pipe, so the driver asks for devices through files in a folder both sides see. Each
// request is one line in DIR/req ("SEQ COMMAND ARGS..."), answered by one line in DIR/ack
// ("SEQ ok TEXT" or "SEQ error TEXT"); both files appear by rename, so neither side ever
// reads half a line.
//
//   vm-wine-devices DIR
//
// Commands:
//   plug NAME OPTION...   a device made by vantrel-virtual-device --wait-stdin OPTION...;
//                         the answer names its hidraw node
//   send NAME [HEX]       one report of these data bytes (none: the next of the pattern),
//                         answered once the kernel has taken it
//   unplug NAME           removes the device, answered once the kernel has removed it
//   reset                 removes every device
//   quit                  removes every device and ends
#include "../vm/virtual_device.h"
#include "hex.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void Answer(const std::string& dir, const std::string& line) {
  {
    std::ofstream tmp(dir + "/ack.tmp", std::ios::trunc);
    tmp << line << "\n";
  }
  std::rename((dir + "/ack.tmp").c_str(), (dir + "/ack").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vm-wine-devices DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::map<std::string, std::unique_ptr<vm::VirtualDevice>> devices;
  for (;;) {
    std::ifstream req(dir + "/req");
    if (!req) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    std::string line;
    std::getline(req, line);
    req.close();
    std::remove((dir + "/req").c_str());

    std::istringstream words(line);
    std::string seq, command, name;
    words >> seq >> command >> name;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    std::string reply = "error unknown command";
    if (command == "plug") {
      if (devices.count(name))
        reply = "error " + name + " is plugged in already";
      else {
        auto device = std::make_unique<vm::VirtualDevice>(rest);
        if (!device->ok())
          reply = "error the tool made no node";
        else {
          reply = "ok " + device->node();
          devices[name] = std::move(device);
        }
      }
    } else if (command == "reset") {
      devices.clear();
      reply = "ok";
    } else if (command == "send" || command == "unplug") {
      auto it = devices.find(name);
      std::optional<std::vector<uint8_t>> bytes = std::vector<uint8_t>{};
      if (!rest.empty()) bytes = hex::ParseBytes(rest[0]);
      if (it == devices.end())
        reply = "error no device " + name;
      else if (!bytes)
        reply = "error bad hex";
      else if (command == "unplug") {
        devices.erase(it);
        reply = "ok";
      } else if (rest.empty() ? it->second->SendNext() : it->second->Send(*bytes))
        reply = "ok";
      else
        reply = "error the tool did not send";
    } else if (command == "quit") {
      devices.clear();
      Answer(dir, seq + " ok");
      return 0;
    }
    std::printf("vm-wine-devices: %s -> %s\n", line.c_str(), reply.c_str());
    std::fflush(stdout);
    Answer(dir, seq + " " + reply);
  }
}
