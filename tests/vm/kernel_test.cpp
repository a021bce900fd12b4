// The kernel side alone, with plain system calls: the virtual device becomes a hidraw node
// that delivers exactly the reports it sends. When this fails, the layer tests cannot mean
// anything.
#include "virtual_device.h"

#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

namespace {

struct Fd {
    int fd;
    explicit Fd(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~Fd() { if (fd >= 0) close(fd); }
};

TEST(Kernel, VirtualDeviceBecomesHidrawNode)
{
    vm::VirtualDevice dev({"--length", "8"});
    ASSERT_TRUE(dev.ok());
    EXPECT_EQ(dev.node().rfind("/dev/hidraw", 0), 0u) << dev.node();
    Fd f(dev.node());
    ASSERT_GE(f.fd, 0) << strerror(errno);
    hidraw_devinfo info{};
    ASSERT_EQ(ioctl(f.fd, HIDIOCGRAWINFO, &info), 0);
    EXPECT_EQ(info.bustype, 3);  // BUS_USB
    EXPECT_EQ(static_cast<unsigned short>(info.vendor), 0x2702);
    EXPECT_EQ(static_cast<unsigned short>(info.product), 0x1980);
}

TEST(Kernel, ReportsArriveThroughPlainRead)
{
    vm::VirtualDevice dev({"--length", "4"});
    ASSERT_TRUE(dev.ok());
    Fd f(dev.node());
    ASSERT_GE(f.fd, 0);
    ASSERT_TRUE(dev.send({1, 2, 0xfe, 0xff}));
    unsigned char buf[64];
    ASSERT_EQ(read(f.fd, buf, sizeof buf), 4);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), (std::vector<unsigned char>{1, 2, 0xfe, 0xff}));
}

TEST(Kernel, NumberedReportKeepsItsIdByte)
{
    vm::VirtualDevice dev({"--length", "3", "--report-id", "5"});
    ASSERT_TRUE(dev.ok());
    Fd f(dev.node());
    ASSERT_GE(f.fd, 0);
    ASSERT_TRUE(dev.send({7, 8, 9}));
    unsigned char buf[64];
    ASSERT_EQ(read(f.fd, buf, sizeof buf), 4);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), (std::vector<unsigned char>{5, 7, 8, 9}));
}

TEST(Kernel, RemovedDeviceEndsThePendingRead)
{
    vm::VirtualDevice dev;
    ASSERT_TRUE(dev.ok());
    Fd f(dev.node());
    ASSERT_GE(f.fd, 0);
    std::thread remover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dev.remove();
    });
    unsigned char buf[64];
    ssize_t n = read(f.fd, buf, sizeof buf);
    int err = errno;
    remover.join();
    EXPECT_EQ(n, -1);
    EXPECT_EQ(err, EIO);
}

}  // namespace
