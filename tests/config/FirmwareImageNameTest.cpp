// Firmware image names: the two name forms, the model code, the processor
// field, the sibling of the other processor, the two-processor models and the names
// given to downloaded images.
#include "FirmwareImageName.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(FirmwareImageName, NamesModelsProcessorsAndSiblings)
{
    struct Case {
        const char* name;
        const char* processor;  // "" = no image name
        const char* sibling;
        const char* model = "";
    };
    const Case cases[] = {
        {"M7-M-H01V02R03.bin", "M", "M7-P-H01V02R03.bin", "M7"},
        {"M7-P-H01V02R03.hex", "P", "M7-M-H01V02R03.hex", "M7"},
        {"M7L-M-H01V02R03-T20180520.bin", "M", "M7L-P-H01V02R03-T20180520.bin", "M7L"},
        {"R5Vex-P-H02V10R99-T20991231.hex", "P", "R5Vex-M-H02V10R99-T20991231.hex", "R5Vex"},
        // Only the processor field changes, never an M or P of the model code.
        {"M7Vex-M-H01V02R03.bin", "M", "M7Vex-P-H01V02R03.bin", "M7Vex"},
        {"P7MP-P-H01V02R03.bin", "P", "P7MP-M-H01V02R03.bin", "P7MP"},
        {"K3ABCDE-M-H01V02R03.bin", "M", "K3ABCDE-P-H01V02R03.bin", "K3ABCDE"},
        // The extension is the file's type in any case; its dot is a dot.
        {"K3-M-H01V02R03.HEX", "M", "K3-P-H01V02R03.HEX", "K3"},
        {"K3-M-H01V02R03.Bin", "M", "K3-P-H01V02R03.Bin", "K3"},
        {"K3-M-H01V02R03_bin", "", ""},
        {"K3-M-H01V02R14_hex", "", ""},
        {"K3-M-H01V02R03-T20180520xhex", "", ""},
        {"k3-M-H01V02R03.bin", "", ""},                      // lower-case model code
        {"K0-M-H01V02R03.bin", "", ""},                      // digit 0
        {"K3-M-H1V02R03.bin", "", ""},                       // one hardware digit
        {"K3ABCDEF-M-H01V02R03.bin", "", ""},                // six letters after the digit
        {"K3-X-H01V02R03.bin", "", ""},
        {"K3-m-H01V02R03.bin", "", ""},
        {"K3-M-H01V02R03.txt", "", ""},
        {"K3-M-H01V02R03.bin.bak", "", ""},
        {"K3-M-H01V02R03.bin\n", "", ""},
        {"xK3-M-H01V02R03.bin", "", ""},
        {"K3-M-H01V02R03-T2018052.bin", "", ""},
        {"K3-M-H01V02R03-20180520.bin", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(FirmwareImageName::matches(name), *c.processor != '\0');
        EXPECT_EQ(FirmwareImageName::processor(name), QLatin1String(c.processor));
        EXPECT_EQ(FirmwareImageName::sibling(name), QLatin1String(c.sibling));
        EXPECT_EQ(FirmwareImageName::modelCode(name), QLatin1String(c.model));
    }
}

TEST(FirmwareImageName, TwoProcessorModelsAndDownloadNames)
{
    for (const char* model : {"M7", "M7L", "M7Vex", "R5", "R5Vex", "XM7"})
        EXPECT_TRUE(FirmwareImageName::isTwoProcessorModel(QLatin1String(model))) << model;
    for (const char* model : {"K3", "J9", "J9Vex", "W8", "N6", "m7", "r5", ""})
        EXPECT_FALSE(FirmwareImageName::isTwoProcessorModel(QLatin1String(model))) << model;

    EXPECT_EQ(FirmwareImageName::downloadName(QStringLiteral("M7"), QLatin1Char('M'),
                                              QStringLiteral("H01V02R13-T20180520")),
              QStringLiteral("M7-M-H01V02R13-T20180520.bin"));
    EXPECT_EQ(FirmwareImageName::downloadName(QStringLiteral("M7"), QLatin1Char('P'), QStringLiteral("H01V02R13")),
              QStringLiteral("M7-P-H01V02R13.bin"));
}

}  // namespace
