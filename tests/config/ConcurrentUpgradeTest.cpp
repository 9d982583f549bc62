// Two programs of the same user upgrade two scanners on two ports at once,
// step by step side by side (upgrade_child): they share the private folders,
// and each scanner's base ends with its own serial number and parameters,
// each program's records kept under its scanner's serial number.
#include "BaseParameterBlock.h"
#include "KeptBaseBlocks.h"
#include "ProgramImage.h"
#include "PseudoRandom.h"
#include "ScannerEmulator.h"
#include "TempDirectory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Serial = std::array<uint8_t, 16>;
using emulator::Processor;

constexpr size_t kBaseImageSize = 0x8000;
// 0x8000 - 0x40: the block is the last 64 bytes of the base image, and the serial is its final 16
// bytes, from 0x7FF0.
constexpr size_t kBlockOffset = 0x7FC0;
constexpr int kUpgradesMs = 100000;

Bytes slice(const Bytes& bytes, size_t from, size_t size)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + size));
}

// The fixed seed makes the result repeatable, so the checks at the end rebuild it instead of
// keeping a copy. The base flashes of the two scanners differ only in the serial in the last 16
// bytes.
Bytes baseFlashWith(const Serial& serial)
{
    Bytes flash = pseudoRandom(kBaseImageSize, 3);
    std::copy(serial.begin(), serial.end(), flash.end() - 16);
    return flash;
}

// Owns one emulated scanner and the program that upgrades it. Members are destroyed in reverse
// order, so a program still running is ended by QProcess's destructor before its emulator goes
// away.
struct Scanner {
    const char* name;
    Serial serial;
    QString serialText;
    std::unique_ptr<emulator::ScannerEmulator> emulator;
    std::unique_ptr<QProcess> program;
};

TEST(ConcurrentUpgradeTest, TwoProgramsUpgradingTwoScannersAtOnceEachWriteTheirOwnBlock)
{
    // Declared before the scanners, so it outlives their programs and emulators, which use paths
    // inside it.
    const TempDirectory dir;
    ASSERT_TRUE(dir.ok());
    for (const char* folder : {"data", "tmp", "steps", "config"})
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file(folder))));
    const Bytes moduleImage = programImage(3000, 221);
    const Bytes baseImage = programImage(kBaseImageSize, 222);
    // Only the module image's path is passed to the programs. The base image just lies beside it,
    // yet the base flash is expected to hold it at the end, so it has to be found through that
    // folder.
    dir.write("M7-P-H01V02R14.bin", baseImage);
    const std::string chosen = dir.write("M7-M-H01V02R14.bin", moduleImage);

    Scanner scanners[] = {
        {"a", {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6}}, QStringLiteral("1234567890123456"), nullptr, nullptr},
        {"b", {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4}}, QStringLiteral("9876543210987654"), nullptr, nullptr},
    };
    // Both programs get this same environment and with it the same data, config and temporary
    // folders, all inside the test's own directory and not the user's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.file("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.file("config")));
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(dir.file("tmp")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (Scanner& scanner : scanners) {
        emulator::Options options;
        options.model = "M7";
        options.linkPath = dir.file(std::string("scanner-") + scanner.name);
        scanner.emulator = std::make_unique<emulator::ScannerEmulator>(options);
        std::string error;
        ASSERT_TRUE(scanner.emulator->start(&error)) << error;
        emulator::Identity identity = scanner.emulator->identity();
        identity.serialNumber = scanner.serial;
        scanner.emulator->setIdentity(identity);
        ASSERT_TRUE(scanner.emulator->setFlash(Processor::Module, pseudoRandom(4096, 1)));
        ASSERT_TRUE(scanner.emulator->setFlash(Processor::Base, baseFlashWith(scanner.serial)));
    }
    // A loop of its own, so both scanners are ready before the first program runs. Each program
    // gets the common steps folder, its own name and the other's, which lets the two keep in step.
    for (Scanner& scanner : scanners) {
        const Scanner& other = &scanner == &scanners[0] ? scanners[1] : scanners[0];
        scanner.program = std::make_unique<QProcess>();
        scanner.program->setProcessEnvironment(environment);
        scanner.program->setProcessChannelMode(QProcess::MergedChannels);
        scanner.program->start(QStringLiteral(UPGRADE_CHILD_PATH),
                               {QString::fromStdString(scanner.emulator->portPath()), QStringLiteral("M7"),
                                QString::fromStdString(chosen), QString::fromStdString(dir.file("steps")),
                                QLatin1String(scanner.name), QLatin1String(other.name)});
    }

    QElapsedTimer waited;
    waited.start();
    for (Scanner& scanner : scanners) {
        SCOPED_TRACE(scanner.name);
        // Both programs share one limit: if the first took 70000 ms, 30000 are left for the
        // second. The lower bound of 1 matters because waitForFinished takes -1 as no limit at
        // all.
        const int left = static_cast<int>(qMax<qint64>(1, kUpgradesMs - waited.elapsed()));
        const bool ended = scanner.program->waitForFinished(left);
        if (!ended)
            scanner.program->kill();
        const QString told = QString::fromUtf8(scanner.program->readAll());
        ASSERT_TRUE(ended) << "the upgrade did not end in time";
        EXPECT_EQ(scanner.program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(scanner.program->exitCode(), 0) << told.toStdString();
    }
    for (Scanner& scanner : scanners) {
        SCOPED_TRACE(scanner.name);
        EXPECT_EQ(slice(scanner.emulator->flash(Processor::Module), 0, moduleImage.size()), moduleImage);
        const Bytes base = scanner.emulator->flash(Processor::Base);
        // Below the block the flash must be the new image. The block itself must still be the
        // scanner's old one, not the last 64 bytes of the image.
        EXPECT_EQ(slice(base, 0, kBlockOffset), slice(baseImage, 0, kBlockOffset));
        EXPECT_EQ(slice(base, kBlockOffset, 64), slice(baseFlashWith(scanner.serial), kBlockOffset, 64));
    }
    // The program's own data folder (no organisation name: the program's).
    const KeptBaseBlocks kept(QString::fromStdString(dir.file("data")) + QStringLiteral("/upgrade_child/recovery"));
    EXPECT_TRUE(kept.unfinishedBaseStages().isEmpty());
    for (const Scanner& scanner : scanners) {
        BaseParameterBlock block;
        // The record is looked up by the serial's text, so serialText and serial in the table
        // above must spell the same digits.
        ASSERT_TRUE(kept.find(scanner.serialText, &block)) << scanner.name;
        const Bytes bytes = slice(baseFlashWith(scanner.serial), kBlockOffset, 64);
        EXPECT_EQ(block.toBytes(), QByteArray(reinterpret_cast<const char*>(bytes.data()), 64));
    }
}

}  // namespace
