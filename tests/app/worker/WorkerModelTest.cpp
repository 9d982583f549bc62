// What the connect path asks the device, by model: the direction query, the
// power-off protection toggles, the reported model name and sampling rate.
#include "WorkerFixture.h"

namespace {

struct ModelCase {
    const char* name;
    const char* model;           // emulator model and the record's model text
    int identityCode;            // >= 0: the device reports this model code instead
    uint8_t rateCode;            // the device's sampling-rate code
    uint8_t protectionState;     // the device's protection at the start, 0 = on
    bool protectionWanted;       // the record's choice
    bool toggleSilent;           // the device does not answer the toggle
    // Expected:
    const char* reportedModel;
    int reportedRate;
    bool directionQueried;
    int toggles;
    bool heartbeatFlag;          // the driver's flag while streaming
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

const ModelCase kCases[] = {
    // name            model    id rate prot want silent  reported  rate dir  toggles flag
    {"M7On",           "M7",    -1, 1,  1,   true, false,  "M7",     1,   true,  1,     true},
    {"M7AlreadyOn",    "M7",    -1, 0,  0,   true, false,  "M7",     0,   true,  2,     true},
    {"M7ToggleFails",  "M7",    -1, 0,  1,   true, true,   "M7",     0,   true,  1,     false},
    {"M7LOff",         "M7L",   -1, 0,  1,   false, false, "M7L",    0,   true,  0,     false},
    {"R5",             "R5",    -1, 0,  1,   true, false,  "R5",     0,   true,  0,     false},
    {"R5VexRate1",     "R5Vex", -1, 1,  1,   true, false,  "R5Vex",  1,   true,  1,     true},
    {"K3",             "K3",    -1, 0,  1,   true, false,  "K3",     0,   false, 0,     false},
    {"UnknownCode0",   "W8",    0,  0,  1,   false, false, "Unknown", 0,  false, 0,     false},
    {"UnknownCode12",  "W8",    12, 0,  1,   false, false, "Unknown", 0,  false, 0,     false},
};

class WorkerModelTest : public WorkerFixture, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(WorkerModelTest, ConnectPathFollowsTheModel) {
    const ModelCase& c = GetParam();
    emulator::Options options;
    options.model = c.model;
    startEmulator(options);
    emulator::DeviceState state = emu->state();
    state.samplingRateCode = c.rateCode;
    state.protectionState = c.protectionState;
    emu->setState(state);
    if (c.identityCode >= 0) {
        emulator::Identity identity = emu->identity();
        identity.modelCode = static_cast<uint8_t>(c.identityCode);
        emu->setIdentity(identity);
    }
    if (c.toggleSilent) {
        emulator::ReplyFault fault;
        fault.command = 0xD9;
        fault.silent = true;
        emu->addFault(fault);
    }

    Settings settings = request(QString::fromLatin1(c.model));
    settings.heartbeat = c.protectionWanted;
    connectAndStream(settings);
    EXPECT_EQ(receiver.badRevolutions, 0);

    ASSERT_EQ(receiver.deviceStatuses.size(), 1u);
    EXPECT_EQ(receiver.deviceStatuses[0].model, QString::fromLatin1(c.reportedModel));
    EXPECT_TRUE(receiver.deviceStatuses[0].info.contains(QStringLiteral("型号: %1 ").arg(c.reportedModel)));
    EXPECT_EQ(receiver.deviceStatuses[0].rate, c.reportedRate);
    EXPECT_EQ(countSent(0x08) > 0, c.directionQueried);
    EXPECT_EQ(receiver.motorDirections.size(), c.directionQueried ? 1u : 0u);
    EXPECT_EQ(countSent(0xD9), c.toggles);
    EXPECT_EQ(driver()->isHeartbeatEnabled(), c.heartbeatFlag);
}

INSTANTIATE_TEST_SUITE_P(Models, WorkerModelTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

}  // namespace
