#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "io/DfuProtocol.h"

// Both ends of the wire take their numbers from io/DfuProtocol.h, so a wrong number there would be mirrored
// on the other end and no exchange would show it. Here each name is held against the number that USB DFU 1.1
// gives it in its table of device states and its table of status codes.
namespace tarnix::io::dfu {
namespace {

TEST(DfuProtocolTest, StatesAreNumberedAsDfu11NumbersThem)
{
    const std::vector<std::pair<std::uint8_t, int>> states = {
        {kStateAppIdle, 0},      {kStateAppDetach, 1}, {kStateIdle, 2},
        {kStateDnloadSync, 3},   {kStateDnBusy, 4},    {kStateDnloadIdle, 5},
        {kStateManifestSync, 6}, {kStateManifest, 7},  {kStateManifestWaitReset, 8},
        {kStateUploadIdle, 9},   {kStateError, 10},
    };
    for (std::size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i].first, states[i].second) << "state #" << i;
    }
}

TEST(DfuProtocolTest, StatusCodesAreNumberedAsDfu11NumbersThem)
{
    const std::vector<std::pair<std::uint8_t, int>> codes = {
        {kStatusOk, 0x00},    {kErrTarget, 0x01},       {kErrFile, 0x02},     {kErrWrite, 0x03},
        {kErrErase, 0x04},    {kErrCheckErased, 0x05},  {kErrProg, 0x06},     {kErrVerify, 0x07},
        {kErrAddress, 0x08},  {kErrNotDone, 0x09},      {kErrFirmware, 0x0A}, {kErrVendor, 0x0B},
        {kErrUsbReset, 0x0C}, {kErrPowerOnReset, 0x0D}, {kErrUnknown, 0x0E},  {kErrStalledPkt, 0x0F},
    };
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(codes[i].first, codes[i].second) << "status #" << i;
    }
}

TEST(DfuProtocolTest, RequestsAndDfuSeCommandsHaveTheirWireNumbers)
{
    EXPECT_EQ(static_cast<int>(Request::Dnload), 1);
    EXPECT_EQ(static_cast<int>(Request::Upload), 2);
    EXPECT_EQ(static_cast<int>(Request::GetStatus), 3);
    EXPECT_EQ(static_cast<int>(Request::ClrStatus), 4);
    EXPECT_EQ(static_cast<int>(Request::GetState), 5);
    EXPECT_EQ(static_cast<int>(Request::Abort), 6);
    EXPECT_EQ(kCommandSetAddress, 0x21);
    EXPECT_EQ(kCommandErase, 0x41);
    EXPECT_EQ(kMaxPollTimeoutMs, 0xFFFFFFu);
}

}  // namespace
}  // namespace tarnix::io::dfu
