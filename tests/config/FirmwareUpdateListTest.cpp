// The firmware list of the update server: which versions a device is
// offered and the image names they stand for.
#include "FirmwareUpdateList.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One offer as the test expects it. An empty pImage stands for a model that gets no second image.
struct Expected {
    const char* version;
    const char* mImage;
    const char* pImage;
};

// The device's version is split in two numbers: major 2 with minorPatch 13 is version 2.1.3. The
// expected offers stand in the order of the list's lines.
struct Case {
    const char* what;
    const char* list;
    const char* model;
    int major;
    int minorPatch;
    int hardware;
    std::vector<Expected> offered;
};

TEST(FirmwareUpdateList, OffersNewerVersionsThatFitTheHardware)
{
    // The tags differ in hardware as well as version. For a 2.1.3 device of hardware 1, R14 is
    // newer than 13 and gives v2.1.4, and H02 is accepted, but H00V03R01 is left out although its
    // version is newer. Hardware 0 gets that one as well.
    const char* const example = "H01V02R13\r\nH01V02R14-T20180520\r\nH02V03R00\r\nH00V03R01\r\n";
    // The major version is compared first: V01R99 is not offered to a 2.1.3 device, yet V12R05 is
    // offered to a 9.9.9 one. A line loses at most one carriage return before its line feed, so
    // "H01V03R00\r\r\n" keeps one and is no longer a tag. Spaces, lower case or a shortened date
    // also rule a line out, without affecting the others.
    const Case cases[] = {
        {"the example list on a 2.1.3 device of hardware 1", example, "M7", 2, 13, 1,
         {{"v2.1.4", "M7-M-H01V02R14-T20180520.bin", "M7-P-H01V02R14-T20180520.bin"},
          {"v3.0.0", "M7-M-H02V03R00.bin", "M7-P-H02V03R00.bin"}}},
        {"a one-processor model gets no base image", example, "K3", 2, 13, 1,
         {{"v2.1.4", "K3-M-H01V02R14-T20180520.bin", ""}, {"v3.0.0", "K3-M-H02V03R00.bin", ""}}},
        {"hardware 0 takes every newer one", example, "R5", 2, 13, 0,
         {{"v2.1.4", "R5-M-H01V02R14-T20180520.bin", "R5-P-H01V02R14-T20180520.bin"},
          {"v3.0.0", "R5-M-H02V03R00.bin", "R5-P-H02V03R00.bin"},
          {"v3.0.1", "R5-M-H00V03R01.bin", "R5-P-H00V03R01.bin"}}},
        {"an older major version whatever its R", "H01V01R99\r\nH01V02R12\r\n", "K3", 2, 13, 1, {}},
        {"LF alone ends a line too", "H01V02R14\nH01V03R00\r\nH01V03R01\n", "K3", 2, 13, 1,
         {{"v2.1.4", "K3-M-H01V02R14.bin", ""}, {"v3.0.0", "K3-M-H01V03R00.bin", ""}, {"v3.0.1", "K3-M-H01V03R01.bin", ""}}},
        {"a lone carriage return stays in its line", "H01V03R00\r\r\n", "K3", 2, 13, 1, {}},
        {"the last line needs no line end", "H01V03R00", "K3", 2, 13, 1, {{"v3.0.0", "K3-M-H01V03R00.bin", ""}}},
        {"lines that are not exactly a tag",
         " H01V03R00\r\nH01V03R00 \r\nh01v03r00\r\nH01V03R0\r\nH01V03R00-T2018\r\nH01V03R00-T20180520x\r\n\r\n", "K3",
         2, 13, 1, {}},
        {"a tag listed twice comes twice", "H01V03R00\r\nH01V03R00\r\n", "K3", 2, 13, 1,
         {{"v3.0.0", "K3-M-H01V03R00.bin", ""}, {"v3.0.0", "K3-M-H01V03R00.bin", ""}}},
        {"two-digit major versions", "H01V12R05\r\n", "K3", 9, 99, 1, {{"v12.0.5", "K3-M-H01V12R05.bin", ""}}},
        {"empty list", "", "K3", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareUpdateList::Device device;
        device.model = QLatin1String(c.model);
        device.major = c.major;
        device.minorPatch = c.minorPatch;
        device.hardware = c.hardware;
        const QVector<FirmwareUpdateList::Offer> offers = FirmwareUpdateList::offers(QLatin1String(c.list), device);
        // Must be fatal: the loop below indexes c.offered with the positions of offers, and a
        // longer result would read past its end.
        ASSERT_EQ(offers.size(), int(c.offered.size()));
        for (int i = 0; i < offers.size(); ++i) {
            EXPECT_EQ(offers[i].version, QLatin1String(c.offered[i].version)) << i;
            EXPECT_EQ(offers[i].mImage, QLatin1String(c.offered[i].mImage)) << i;
            EXPECT_EQ(offers[i].pImage, QLatin1String(c.offered[i].pImage)) << i;
        }
    }
}

}  // namespace
