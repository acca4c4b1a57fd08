#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sim/sensor/BusConstants.h"
#include "sim/sensor/DfuBootloader.h"
#include "sim/sensor/FlashMemory.h"
#include "io/DfuProtocol.h"
#include "tests/support/SensorFlash.h"

namespace tarnix::sim {
namespace {

namespace dfu = io::dfu;
using Bytes = std::vector<std::uint8_t>;
using test::sensor_flash::DfuCommand;

Bytes Pattern(std::size_t length, std::uint8_t seed)
{
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

// The bootloader on its own, with a clock the test moves.
class DfuBootloaderTest : public ::testing::Test {
protected:
    DfuOutcome Dnload(std::uint16_t block, const Bytes& data)
    {
        return Bootloader().Dnload(block, data.data(), data.size(), flash_);
    }
    DfuOutcome Upload(std::uint16_t block, Bytes& data, std::size_t& received)
    {
        return Bootloader().Upload(block, data.data(), data.size(), received, flash_);
    }
    io::DfuStatusReport Status()
    {
        io::DfuStatusReport report;
        lastStatus_ = Bootloader().GetStatus(report, &flash_);
        return report;
    }
    std::uint8_t State()
    {
        std::uint8_t state = 0xEE;
        EXPECT_TRUE(Bootloader().GetState(state).answered);
        return state;
    }
    // A DNLOAD carried out as a host does it: the GETSTATUS that answers dfuDNBUSY, the wait it asks for,
    // and the GETSTATUS after the work. Answers that last status; `pollMs` gets the time asked for.
    io::DfuStatusReport Carry(std::uint16_t block, const Bytes& data, std::uint32_t* pollMs = nullptr)
    {
        EXPECT_TRUE(Dnload(block, data).answered);
        const io::DfuStatusReport busy = Status();
        EXPECT_EQ(busy.state, dfu::kStateDnBusy);
        EXPECT_EQ(busy.status, dfu::kStatusOk);
        if (pollMs != nullptr) {
            *pollMs = busy.pollTimeoutMs;
        }
        nowMs_ += busy.pollTimeoutMs;
        return Status();
    }
    io::DfuStatusReport SetAddress(std::uint32_t address) { return Carry(0, DfuCommand(0x21, address)); }
    io::DfuStatusReport Erase(std::uint32_t address) { return Carry(0, DfuCommand(0x41, address)); }
    void ExpectError(const io::DfuStatusReport& report, std::uint8_t status)
    {
        EXPECT_EQ(report.state, dfu::kStateError);
        EXPECT_EQ(report.status, status);
    }
    void ToIdle() { ASSERT_TRUE(Bootloader().ClearStatus().answered); }
    DfuBootloader Bootloader() { return DfuBootloader(registers_, DfuConditions{fault_, false, pageMs_, nowMs_}); }

    DfuRegisters registers_;
    Fault fault_ = Fault::None;
    std::uint32_t pageMs_ = 5;
    std::int64_t nowMs_ = 1000;
    FlashMemory flash_;
    DfuOutcome lastStatus_;
};

TEST_F(DfuBootloaderTest, ADnloadWaitsInDnloadSyncAndItsGetStatusAnswersBusyThenDoesTheWork)
{
    ASSERT_TRUE(flash_.Overwrite(kParameterAddress, Pattern(16, 1).data(), 16));
    EXPECT_TRUE(Dnload(0, DfuCommand(0x41, kParameterAddress + 0x10)).answered);  // any address in the page
    EXPECT_EQ(State(), dfu::kStateDnloadSync);
    EXPECT_EQ(flash_.Bytes()[kParameterOffset], 1) << "nothing is done before the GETSTATUS";

    const io::DfuStatusReport busy = Status();
    EXPECT_EQ(busy.state, dfu::kStateDnBusy);
    EXPECT_EQ(busy.pollTimeoutMs, pageMs_);
    EXPECT_TRUE(lastStatus_.flashChanged);
    EXPECT_EQ(flash_.Bytes()[kParameterOffset], 0xFF);
    EXPECT_EQ(flash_.Bytes()[kParameterOffset + 15], 0xFF);
    EXPECT_EQ(Bootloader().BusyForMs(), pageMs_);
    nowMs_ += 2;
    EXPECT_EQ(Bootloader().BusyForMs(), pageMs_ - 2);
    nowMs_ += pageMs_;
    EXPECT_EQ(Bootloader().BusyForMs(), 0);
    EXPECT_EQ(State(), dfu::kStateDnloadSync) << "the work has ended; the block is done";
    const io::DfuStatusReport done = Status();
    EXPECT_EQ(done.state, dfu::kStateDnloadIdle);
    EXPECT_EQ(done.status, dfu::kStatusOk);
    EXPECT_EQ(done.pollTimeoutMs, 0u);

    std::uint32_t pollMs = 99;
    EXPECT_EQ(Carry(0, DfuCommand(0x21, 0x08001000), &pollMs).state, dfu::kStateDnloadIdle);
    EXPECT_EQ(pollMs, 0u) << "setting the pointer touches no flash";
    EXPECT_EQ(registers_.addressPointer, 0x08001000u);
}

TEST_F(DfuBootloaderTest, BusyTimeIsThePageTimeOfEveryPageTouchedInAll24Bits)
{
    std::uint32_t pollMs = 0;
    ASSERT_TRUE(flash_.Overwrite(kFlashBase, Bytes(kFlashSize, 0x00).data(), kFlashSize));
    EXPECT_EQ(Carry(0, Bytes{0x41}, &pollMs).state, dfu::kStateDnloadIdle);
    EXPECT_EQ(pollMs, kFlashPageCount * 5u) << "a mass erase at the default page time: over 255 ms";
    EXPECT_GT(pollMs, 0xFFu);
    EXPECT_TRUE(std::all_of(flash_.Bytes().begin(), flash_.Bytes().end(), [](std::uint8_t b) { return b == 0xFF; }));

    pageMs_ = 60000;  // the longest page time a sensor can be plugged with: a third byte is needed
    EXPECT_EQ(Carry(0, Bytes{0x41}, &pollMs).state, dfu::kStateDnloadIdle);
    EXPECT_EQ(pollMs, kFlashPageCount * 60000u);
    EXPECT_GT(pollMs, 0xFFFFu);

    pageMs_ = 7;
    ASSERT_EQ(SetAddress(kFlashBase + kFlashPageSize - 8).state, dfu::kStateDnloadIdle);
    EXPECT_EQ(Carry(2, Bytes(16, 0x11), &pollMs).state, dfu::kStateDnloadIdle);
    EXPECT_EQ(pollMs, 14u) << "16 bytes across a page boundary program two pages";
}

TEST_F(DfuBootloaderTest, BlocksAreAddressedInWholeTransfersWhateverTheirLength)
{
    ASSERT_EQ(Erase(kFlashBase).state, dfu::kStateDnloadIdle);
    ASSERT_EQ(Erase(kFlashBase + kFlashPageSize).state, dfu::kStateDnloadIdle);
    ASSERT_EQ(SetAddress(kFlashBase).state, dfu::kStateDnloadIdle);
    const Bytes first = Pattern(kDfuTransferSize, 3);
    const Bytes shortLast = Pattern(952, 40);
    EXPECT_EQ(Carry(2, first).state, dfu::kStateDnloadIdle);
    EXPECT_EQ(Carry(3, shortLast).state, dfu::kStateDnloadIdle);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), flash_.Bytes().begin()));
    EXPECT_TRUE(std::equal(shortLast.begin(), shortLast.end(), flash_.Bytes().begin() + kDfuTransferSize))
        << "block 3 starts one whole transfer after the pointer";

    // The upload of 3000 bytes, as 2048 and then 952: the short block reads on from byte 2048.
    ToIdle();
    Bytes block2(kDfuTransferSize);
    Bytes block3(952);
    std::size_t received = 0;
    EXPECT_TRUE(Upload(2, block2, received).answered);
    EXPECT_TRUE(Upload(3, block3, received).answered);
    EXPECT_EQ(received, 952u);
    EXPECT_EQ(block2, first);
    EXPECT_EQ(block3, shortLast);
    EXPECT_EQ(Status().state, dfu::kStateUploadIdle);

    // The parameter transfer: pointer 0x08004000 - 6 x 2048, block 8.
    ToIdle();
    ASSERT_EQ(Erase(kParameterAddress).state, dfu::kStateDnloadIdle);
    ASSERT_EQ(SetAddress(kParameterAddress - 6 * kDfuTransferSize).state, dfu::kStateDnloadIdle);
    const Bytes parameters = Pattern(kDfuTransferSize, 9);
    EXPECT_EQ(Carry(8, parameters).state, dfu::kStateDnloadIdle);
    EXPECT_TRUE(std::equal(parameters.begin(), parameters.end(), flash_.Bytes().begin() + kParameterOffset));
}

TEST_F(DfuBootloaderTest, UploadBlockZeroListsTheCommands)
{
    Bytes list(8, 0xEE);
    std::size_t received = 0;
    EXPECT_TRUE(Upload(0, list, received).answered);
    ASSERT_EQ(received, 3u);
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 3), (Bytes{0x00, 0x21, 0x41}));
}

TEST_F(DfuBootloaderTest, WorkThatFailsEndsInErrorWithItsStatusAfterTheBusyAnswer)
{
    ExpectError(SetAddress(0x08020000), dfu::kErrTarget);  // just past the flash
    EXPECT_FALSE(registers_.addressPointer.has_value());

    ToIdle();
    ExpectError(Erase(0x20000000), dfu::kErrTarget);

    ToIdle();
    ExpectError(Carry(2, Pattern(16, 0)), dfu::kErrAddress);  // data before any address pointer

    ToIdle();
    ASSERT_EQ(SetAddress(0x0801F800).state, dfu::kStateDnloadIdle);
    ExpectError(Carry(3, Pattern(2048, 0)), dfu::kErrAddress);  // 0x0801F800 + 2048 is past the end

    ToIdle();
    ASSERT_TRUE(flash_.Overwrite(kFlashBase, Bytes(16, 0x00).data(), 16));
    ASSERT_EQ(SetAddress(kFlashBase).state, dfu::kStateDnloadIdle);
    ExpectError(Carry(2, Bytes(16, 0x5A)), dfu::kErrCheckErased);
    EXPECT_EQ(flash_.Bytes()[0], 0x00);

    ToIdle();
    fault_ = Fault::Program;
    ExpectError(Carry(2, Bytes(16, 0xFF)), dfu::kErrProg);
    EXPECT_TRUE(lastStatus_.answered);
}

TEST_F(DfuBootloaderTest, UploadOutsideTheFlashIsAnsweredEmptyAndEndsInError)
{
    ASSERT_EQ(SetAddress(0x0801F800).state, dfu::kStateDnloadIdle);
    ToIdle();
    Bytes data(2048);
    std::size_t received = 99;
    EXPECT_TRUE(Upload(3, data, received).answered);
    EXPECT_EQ(received, 0u);
    ExpectError(Status(), dfu::kErrAddress);
}

TEST_F(DfuBootloaderTest, RequestsTheTableDoesNotAllowAreStalledAndKeepAnEarlierError)
{
    EXPECT_FALSE(Dnload(0, Bytes{0x92}).answered);  // a command this bootloader does not know
    ExpectError(Status(), dfu::kErrStalledPkt);

    ToIdle();
    EXPECT_FALSE(Dnload(1, Bytes(4, 0)).answered);
    ExpectError(Status(), dfu::kErrStalledPkt);

    ToIdle();
    EXPECT_FALSE(Dnload(2, Bytes(kDfuTransferSize + 1, 0xFF)).answered);
    ExpectError(Status(), dfu::kErrStalledPkt);

    ToIdle();
    ASSERT_EQ(SetAddress(kFlashBase).state, dfu::kStateDnloadIdle);
    Bytes data(16);
    std::size_t received = 0;
    EXPECT_FALSE(Upload(2, data, received).answered) << "UPLOAD in dfuDNLOAD-IDLE";
    ExpectError(Status(), dfu::kErrStalledPkt);

    ToIdle();
    ASSERT_TRUE(Dnload(0, DfuCommand(0x21, kFlashBase)).answered);
    EXPECT_FALSE(Dnload(0, DfuCommand(0x21, kFlashBase)).answered) << "DNLOAD in dfuDNLOAD-SYNC";
    ExpectError(Status(), dfu::kErrStalledPkt);

    ToIdle();
    ASSERT_TRUE(Dnload(0, DfuCommand(0x41, kFlashBase)).answered);
    EXPECT_FALSE(Upload(0, data, received).answered) << "UPLOAD in dfuDNLOAD-SYNC";
    EXPECT_FALSE(Bootloader().Abort().answered) << "ABORT in dfuDNLOAD-SYNC";
    ExpectError(Status(), dfu::kErrStalledPkt);

    ToIdle();
    ExpectError(SetAddress(0x10000000), dfu::kErrTarget);
    EXPECT_FALSE(Dnload(2, Bytes(4, 0)).answered) << "DNLOAD in dfuERROR";
    EXPECT_FALSE(Bootloader().Abort().answered) << "ABORT in dfuERROR";
    ExpectError(Status(), dfu::kErrTarget);
}

TEST_F(DfuBootloaderTest, ClearStatusIsAnsweredInEveryStateAndReturnsToIdle)
{
    const auto expectIdleAfterClear = [this](const char* from) {
        EXPECT_TRUE(Bootloader().ClearStatus().answered) << from;
        const io::DfuStatusReport report = Status();
        EXPECT_EQ(report.state, dfu::kStateIdle) << from;
        EXPECT_EQ(report.status, dfu::kStatusOk) << from;
    };
    expectIdleAfterClear("dfuIDLE");

    ExpectError(SetAddress(0x00000000), dfu::kErrTarget);
    expectIdleAfterClear("dfuERROR");

    ASSERT_EQ(SetAddress(kFlashBase).state, dfu::kStateDnloadIdle);
    expectIdleAfterClear("dfuDNLOAD-IDLE");

    Bytes data(4);
    std::size_t received = 0;
    ASSERT_TRUE(Upload(0, data, received).answered);
    ASSERT_EQ(State(), dfu::kStateUploadIdle);
    expectIdleAfterClear("dfuUPLOAD-IDLE");

    ASSERT_TRUE(flash_.Overwrite(kFlashBase, Bytes(4, 0x00).data(), 4));
    ASSERT_TRUE(Dnload(0, DfuCommand(0x41, kFlashBase)).answered);
    ASSERT_EQ(State(), dfu::kStateDnloadSync);
    expectIdleAfterClear("dfuDNLOAD-SYNC");
    EXPECT_EQ(flash_.Bytes()[0], 0x00) << "the block not yet started is dropped";

    ASSERT_TRUE(Bootloader().Dnload(0, nullptr, 0, flash_).answered);
    ASSERT_EQ(State(), dfu::kStateManifestSync);
    expectIdleAfterClear("dfuMANIFEST-SYNC");
    EXPECT_EQ(lastStatus_.event, DfuEvent::None) << "the leave is dropped";
}

TEST_F(DfuBootloaderTest, AbortReturnsToIdleFromTheIdleStates)
{
    EXPECT_TRUE(Bootloader().Abort().answered);
    EXPECT_EQ(State(), dfu::kStateIdle);
    ASSERT_EQ(SetAddress(kFlashBase).state, dfu::kStateDnloadIdle);
    EXPECT_TRUE(Bootloader().Abort().answered);
    EXPECT_EQ(State(), dfu::kStateIdle);
    Bytes data(4);
    std::size_t received = 0;
    ASSERT_TRUE(Upload(0, data, received).answered);
    EXPECT_TRUE(Bootloader().Abort().answered);
    EXPECT_EQ(State(), dfu::kStateIdle);
    ASSERT_TRUE(Bootloader().Dnload(0, nullptr, 0, flash_).answered);
    EXPECT_FALSE(Bootloader().Abort().answered) << "ABORT in dfuMANIFEST-SYNC";
    ExpectError(Status(), dfu::kErrStalledPkt);
}

TEST_F(DfuBootloaderTest, ZeroLengthDnloadLeavesWithDfuManifestOnTheNextGetStatus)
{
    for (bool afterCommand : {false, true}) {
        registers_ = DfuRegisters{};
        if (afterCommand) {
            ASSERT_EQ(SetAddress(kFlashBase).state, dfu::kStateDnloadIdle);
        }
        const DfuOutcome leave = Bootloader().Dnload(0, nullptr, 0, flash_);
        EXPECT_TRUE(leave.answered);
        EXPECT_EQ(leave.event, DfuEvent::None);
        EXPECT_EQ(State(), dfu::kStateManifestSync);

        const io::DfuStatusReport report = Status();
        EXPECT_EQ(report.state, dfu::kStateManifest);
        EXPECT_EQ(report.state, 7) << "dfuMANIFEST, not dfuMANIFEST-WAIT-RESET";
        EXPECT_EQ(report.status, dfu::kStatusOk);
        EXPECT_EQ(lastStatus_.event, DfuEvent::LeaveDfuMode);
    }
}

}  // namespace
}  // namespace tarnix::sim
