#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sensor/Fault.h"
#include "io/DfuProtocol.h"
#include "io/DfuTransport.h"

namespace tarnix::sim {

class FlashMemory;

// A DNLOAD the bootloader has taken and not yet carried out: its block number and its bytes.
struct DfuBlock {
    std::uint16_t number = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const DfuBlock& other) const { return number == other.number && data == other.data; }
};

// What the bootloader keeps between requests (persisted with the sensor, so that every process on the bus
// sees one device).
struct DfuRegisters {
    std::uint8_t state = io::dfu::kStateIdle;
    std::uint8_t status = io::dfu::kStatusOk;
    std::optional<std::uint32_t> addressPointer;
    std::optional<DfuBlock> pending;               // dfuDNLOAD-SYNC: the block the next GETSTATUS starts to work on
    std::int64_t busyUntilMs = 0;                  // dfuDNBUSY: when the work ends, on the bus clock
    std::uint8_t workStatus = io::dfu::kStatusOk;  // dfuDNBUSY: how the work ends (an error ends in dfuERROR)
    bool stalled = false;                          // the stall fault struck: no request is answered any more
    bool hangPending = false;  // the hang fault programmed data: the next DNLOAD or UPLOAD is not answered

    bool operator==(const DfuRegisters& other) const
    {
        return state == other.state && status == other.status && addressPointer == other.addressPointer &&
               pending == other.pending && busyUntilMs == other.busyUntilMs && workStatus == other.workStatus &&
               stalled == other.stalled && hangPending == other.hangPending;
    }
    bool operator!=(const DfuRegisters& other) const { return !(*this == other); }
    // Whether the next request may touch the flash (work to start, firmware to boot).
    bool MayNeedFlash() const;
};

// What the bootloader runs under at one request.
struct DfuConditions {
    Fault fault = Fault::None;
    bool faultOnce = false;    // the fault strikes one request only, so a stall leaves the device answering
    std::uint32_t pageMs = 0;  // time to erase or program one flash page
    std::int64_t nowMs = 0;    // the bus clock
};

// Something the request makes happen to the device as a whole.
enum class DfuEvent { None, LeaveDfuMode, DropOffBus };

// The result of one request.
struct DfuOutcome {
    bool answered = true;  // false: the host sees a failed transfer (a stall)
    bool flashChanged = false;
    DfuEvent event = DfuEvent::None;
    bool faultStruck = false;  // the injected fault decided this request's outcome
};

// The sensor's DfuSe system bootloader as a state machine over its registers and its flash. It behaves as
// the USB DFU 1.1 state table says, except where the MCU maker's note on the USB DFU protocol of its STM32
// system bootloader (AN3156, AN2662) has the bootloader behave otherwise; the sensor runs that bootloader.
//
// Request by request:
// - DNLOAD (table): taken in dfuIDLE and dfuDNLOAD-IDLE only; the device keeps the block and enters
//   dfuDNLOAD-SYNC without doing anything yet. Block 0 carries a DfuSe command (0x21 + 32-bit LE address:
//   set the address pointer; 0x41 + address: erase that page; 0x41 alone: erase all), block 1 is not used,
//   block n >= 2 is data for pointer + (n - 2) x wTransferSize, whatever the request's length (bootloader:
//   blocks are counted in whole transfers, so a short last block lands right after the one before it).
// - Zero-length DNLOAD: leave DFU mode; the device enters dfuMANIFEST-SYNC. Table: from dfuDNLOAD-IDLE
//   only. Bootloader: from dfuIDLE too, as a host that cleared the status after setting the address pointer
//   sends it (the bootloader's leave needs no data before it).
// - GETSTATUS (table, with the bootloader's timing): in dfuDNLOAD-SYNC with a block taken, the device
//   answers dfuDNBUSY at once with bwPollTimeout = the time the work takes (24 bits; the page time for each
//   flash page erased or programmed), then does the work; every request that comes before the work ends is
//   answered only once it has ended (the transport holds it, as a busy device's control transfers are
//   held). The work's end leaves dfuDNLOAD-SYNC with the block done, whose GETSTATUS answers
//   dfuDNLOAD-IDLE, or dfuERROR with the status of what failed: an address pointer or erase address outside
//   the flash (errTARGET), data without an address pointer or outside the flash (errADDRESS), data onto
//   flash that is not erased (errCHECK_ERASED). The bootloader carries out its commands on the first
//   GETSTATUS after them, as its note describes, so the address and erase errors show there too. In
//   dfuMANIFEST-SYNC GETSTATUS answers dfuMANIFEST and the device leaves the bus to start its firmware
//   (not manifestation tolerant, it never answers again in DFU mode).
// - GETSTATE (table): answers the state in every state that answers at all.
// - UPLOAD (table): taken in dfuIDLE and dfuUPLOAD-IDLE only. Block 0 lists the commands, block n >= 2
//   reads pointer + (n - 2) x wTransferSize (bootloader addressing, as for DNLOAD).
// - CLRSTATUS (bootloader, not the table): answered in every state, never stalled: it sets the status OK
//   and returns the device to dfuIDLE, dropping a block not yet started and a leave not yet carried out. The
//   table allows it in dfuERROR only; the bootloader's note has the host clear the status and poll it until
//   the device is back in dfuIDLE before an upload, from whatever state it is in, and the host's wait for
//   dfuIDLE sends CLRSTATUS on every poll and worked with sensors in every state. A device that refused it
//   outside dfuERROR would fail that wait.
// - ABORT (table): dfuIDLE, dfuDNLOAD-IDLE and dfuUPLOAD-IDLE return to dfuIDLE; elsewhere it is stalled.
//
// A request the table (or the bootloader) does not allow is a protocol error: stalled, the device goes to
// dfuERROR with errSTALLEDPKT (an earlier error status is kept). So are an unknown command, block 1 and more
// than wTransferSize bytes.
class DfuBootloader {
public:
    // The bootloader at the conditions' time: a work whose time has passed has ended (its registers say so).
    DfuBootloader(DfuRegisters& registers, const DfuConditions& conditions);

    // How long the work in progress still runs at the conditions' time; 0 when the device is not busy. The
    // requests below must not be made while it is busy.
    std::int64_t BusyForMs() const;

    DfuOutcome Dnload(std::uint16_t block, const std::uint8_t* data, std::size_t length, FlashMemory& flash);
    DfuOutcome Upload(std::uint16_t block, std::uint8_t* data, std::size_t length, std::size_t& received,
                      const FlashMemory& flash);
    // `flash` may be null when the registers say no flash is needed (DfuRegisters::MayNeedFlash).
    DfuOutcome GetStatus(io::DfuStatusReport& report, FlashMemory* flash);
    DfuOutcome GetState(std::uint8_t& state);
    DfuOutcome ClearStatus();
    DfuOutcome Abort();

private:
    struct Work {
        std::uint8_t status = io::dfu::kStatusOk;
        unsigned pages = 0;  // flash pages erased or programmed
        bool flashChanged = false;
        bool faultStruck = false;
    };

    void EndFinishedWork();
    DfuOutcome TakeCommand(const std::uint8_t* data, std::size_t length, FlashMemory& flash);
    DfuOutcome TakeData(std::uint16_t block, const std::uint8_t* data, std::size_t length);
    DfuOutcome Take(std::uint16_t block, const std::uint8_t* data, std::size_t length);
    DfuOutcome RequestLeave();
    DfuOutcome StartWork(io::DfuStatusReport& report, FlashMemory& flash);
    Work RunCommand(const DfuBlock& block, FlashMemory& flash);
    Work ProgramData(const DfuBlock& block, FlashMemory& flash);
    DfuOutcome ReadData(std::uint16_t block, std::uint8_t* data, std::size_t length, std::size_t& received,
                        const FlashMemory& flash);
    std::optional<std::uint32_t> DataAddress(std::uint16_t block, std::size_t length) const;
    void CutShortErase(std::uint32_t address, FlashMemory& flash);
    DfuOutcome Refuse(std::uint8_t status);
    DfuOutcome Stall(std::uint8_t status);
    DfuOutcome Done(std::uint8_t state);
    bool HangStrikes();
    static DfuOutcome Struck(DfuOutcome outcome);

    DfuRegisters& registers_;
    DfuConditions conditions_;
};

}  // namespace tarnix::sim
