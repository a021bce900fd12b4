// SPDX-License-Identifier: MIT
// The tool's one loop: it waits on signals, on /dev/uhid and on the mode's source at once,
// keeps the device's state, names the node once it can be opened, and hands each round to
// the source.
#pragma once

#include <string>

#include "bind_watch.h"
#include "link.h"
#include "source.h"
#include "uhid_device.h"

// Runs until the source, a signal, an error or the kernel ends it; gives the exit status.
// `signals` is a signalfd of the signals that remove the device; `bind` listened from before
// the device was made.
int RunDevice(UhidDevice& device, Link& link, Source& source, int signals, BindWatch& bind, const std::string& phys,
              bool replay, bool quiet);
