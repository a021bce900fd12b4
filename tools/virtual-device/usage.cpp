// SPDX-License-Identifier: MIT
#include "usage.h"

const char* const kHelp = R"(Usage: vantrel-virtual-device [OPTION]...
  or:  vantrel-virtual-device --replay FILE [OPTION]...
Creates a virtual USB HID device through /dev/uhid and, while some program has its node
open (as a USB device is polled only then), sends input reports from it until COUNT
reports are sent (or forever), then removes the device. SIGINT, SIGTERM and SIGHUP
remove it too. The kernel gives the device a /dev/hidrawN node; its path is printed on
standard output as "node /dev/hidrawN" once the node can be opened.

Every option that takes a value takes it as the next argument or after an equals sign:
--vendor 0x2702 and --vendor=0x2702 are the same.

Device:
  --vendor ID          vendor identifier (default 0x2702; decimal, or hex with 0x)
  --product ID         product identifier (default 0x1980)
  --device-version N   the device's version number (default 0x0100)
  --name TEXT          device name the kernel shows (default "Vantrel virtual device")
  --length N           data bytes in each input report, 1 to 4000 (default 8)
  --report-id N        number the input report with report ID N (1-255); the default
                       is a descriptor without report IDs
  --descriptor HEX     use this report descriptor instead of the built-in one (hex bytes,
                       spaces allowed); --length and --report-id then only shape the
                       reports sent

Reports:
  --pattern P          what each report holds; n counts the reports sent, from 0:
                         counter   every byte is n mod 256 (default)
                         ramp      byte i is (n + i) mod 256
                         bytes:HEX the same bytes in every report (missing bytes are 0)
  --rate R             reports per second, 0.001 to 1000000 (default 10); 0 sends as fast
                       as the kernel takes them
  --count N            stop after N reports; 0 (the default) sends until interrupted
  --wait-stdin         send no reports on a timer; instead read standard input line by line:
                         (empty line)  send the next report of the pattern
                         HEX           send exactly these data bytes (after the report ID,
                                       when there is one), also more or fewer than
                                       --length, as a faulty device might (the kernel
                                       drops a report shorter than its descriptor says
                                       and passes a longer one on whole)
                         quit          remove the device and exit
                       These reports go out whether or not the node is open. End of input
                       (or --count) removes the device too, also before the kernel has
                       started it. After each report the line "sent N" (N reports so far)
                       is printed on standard output.
  --replay FILE        play a recording that hid-recorder (hid-tools) wrote: the device
                       gets its R: descriptor, N: name and I: bus, vendor and product, and
                       sends its E: reports at their times in the recording, counted from
                       the first report of any device, from when the node is first opened
                       (the clock stands still while it is closed). Afterwards
                       "replayed N" is printed on standard output and the device stays until
                       a signal (or --count) removes it. --rate sends the reports evenly
                       instead, --vendor, --product and --name take the place of the
                       recording's, and --length, --report-id, --descriptor and --pattern
                       do not go with it. With --wait-stdin, an empty line sends the
                       recording's next report instead, whenever it comes.
  --replay-device N    the device of the recording's "D: N" lines (default: the first it
                       names), for a recording of several devices
  --quiet              no messages on standard error but errors
  --help               show this help
  --version            show the program's version

Exit status: 0 once the device is removed after COUNT reports, a signal, "quit" or end of
input; 1 when /dev/uhid cannot be used, reports an error, or the kernel does not start the
device within 5 seconds (usually because it refuses the report descriptor: see the kernel
log) or give it a /dev/hidrawN node within 5 seconds more; 2 for a bad command line, or a
recording that cannot be read: a line it refuses (its number is given; lines are at most
65536 bytes), or a file that cannot be opened or read.

Permissions: /dev/uhid belongs to root, so run this as root (or give your user access to
/dev/uhid). The /dev/hidrawN node that appears is root's too, unless the udev rule installed
with vantrel gives the logged-in user access to devices 2702:1980.
)";

const char* const kVersion = "vantrel-virtual-device (Vantrel) " VANTREL_VERSION
                                 "\n"
                                 "Copyright (C) 2026 The Vantrel developers\n"
                                 "License MIT <https://spdx.org/licenses/MIT.html>.\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";
