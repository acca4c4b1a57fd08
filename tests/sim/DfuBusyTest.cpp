#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "sim/sensor/BusConstants.h"
#include "sim/host/SimulatedDfuTransport.h"
#include "io/DfuProtocol.h"
#include "tests/support/SensorFlash.h"
#include "tests/support/SimulatedBus.h"

namespace tarnix::sim {
namespace {

namespace dfu = io::dfu;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using test::sensor_flash::DfuCommand;

// A DFU-mode sensor with a page time, driven through two ports opened on it: each request loads the sensor
// from the bus folder, so what one port's request started is what the other's meets, as it is for two
// processes.
class DfuBusyTest : public ::testing::Test {
protected:
    void Plug(std::uint32_t pageMs)
    {
        SensorState prototype = test::SimulatedBus::QuickSensor();
        prototype.pageMs = pageMs;
        bus_.Plug(SensorMode::Dfu, prototype);
        const std::string path = bus_.Bus().Enumerate(kUsbDeviceInterfaceClass).at(0).devicePath;
        first_ = SimulatedDfuTransport::Open(path);
        second_ = SimulatedDfuTransport::Open(path);
        ASSERT_TRUE(first_ && second_);
    }
    // Sends the erase of the parameter page and the GETSTATUS that starts it; the time it asks for.
    std::uint32_t StartErase()
    {
        const Bytes erase = DfuCommand(0x41, kParameterAddress);
        EXPECT_TRUE(first_->Dnload(0, erase.data(), erase.size()));
        io::DfuStatusReport report;
        EXPECT_TRUE(first_->GetStatus(report));
        EXPECT_EQ(report.state, dfu::kStateDnBusy);
        return report.pollTimeoutMs;
    }

    test::SimulatedBus bus_;
    std::unique_ptr<SimulatedDfuTransport> first_;
    std::unique_ptr<SimulatedDfuTransport> second_;
};

TEST_F(DfuBusyTest, ARequestDuringTheWorkIsAnsweredWhenTheWorkEnds)
{
    Plug(300);
    const auto start = Clock::now();
    EXPECT_EQ(StartErase(), 300u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(250)) << "dfuDNBUSY is answered at once";

    std::uint8_t state = 0;
    EXPECT_TRUE(second_->GetState(state));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(state, dfu::kStateDnloadSync) << "the erase has ended";
    io::DfuStatusReport report;
    EXPECT_TRUE(first_->GetStatus(report));
    EXPECT_EQ(report.state, dfu::kStateDnloadIdle);
    EXPECT_EQ(bus_.Bus().ReadFlash(bus_.Bus().List().at(0).serial, kParameterAddress, 4), Bytes(4, 0xFF));
}

TEST_F(DfuBusyTest, ClearStatusDuringTheWorkWaitsForItAndReturnsToIdle)
{
    Plug(200);
    const auto start = Clock::now();
    StartErase();
    EXPECT_TRUE(second_->ClearStatus());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    io::DfuStatusReport report;
    EXPECT_TRUE(first_->GetStatus(report));
    EXPECT_EQ(report.state, dfu::kStateIdle);
    EXPECT_EQ(report.status, dfu::kStatusOk);
}

// A device busy for longer than a control transfer may take does not answer within it: the request fails
// as a timed-out transfer does, and the device answers again once the work is over.
TEST_F(DfuBusyTest, ARequestHeldLongerThanAControlTransferFails)
{
    Plug(SimulatedDfuTransport::kTransferTimeoutMs + 600);
    const auto start = Clock::now();
    StartErase();
    std::uint8_t state = 0;
    EXPECT_FALSE(second_->GetState(state));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(SimulatedDfuTransport::kTransferTimeoutMs));
    EXPECT_LT(waited, std::chrono::milliseconds(SimulatedDfuTransport::kTransferTimeoutMs + 600));
    io::DfuStatusReport report;
    EXPECT_TRUE(first_->GetStatus(report));
    EXPECT_EQ(report.state, dfu::kStateDnloadIdle);
}

}  // namespace
}  // namespace tarnix::sim
