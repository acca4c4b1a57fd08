#include "sim/sensor/DfuBootloader.h"

#include <algorithm>
#include <array>

#include "sim/sensor/BusConstants.h"
#include "sim/sensor/FlashMemory.h"

namespace tarnix::sim {

namespace {

namespace dfu = io::dfu;

constexpr std::array<std::uint8_t, 3> kCommandList{dfu::kCommandGetCommands, dfu::kCommandSetAddress,
                                                   dfu::kCommandErase};
constexpr std::size_t kAddressCommandLength = 5;
constexpr std::uint16_t kFirstDataBlock = 2;

std::uint32_t ReadLe32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

DfuOutcome NotAnswered()
{
    DfuOutcome outcome;
    outcome.answered = false;
    return outcome;
}

bool IsCommand(const std::uint8_t* data, std::size_t length)
{
    const std::uint8_t command = data[0];
    return (command == dfu::kCommandSetAddress && length == kAddressCommandLength) ||
           (command == dfu::kCommandErase && (length == kAddressCommandLength || length == 1));
}

}  // namespace

bool DfuRegisters::MayNeedFlash() const { return state == dfu::kStateDnloadSync || state == dfu::kStateManifestSync; }

DfuBootloader::DfuBootloader(DfuRegisters& registers, const DfuConditions& conditions)
    : registers_(registers), conditions_(conditions)
{
    EndFinishedWork();
}

std::int64_t DfuBootloader::BusyForMs() const
{
    if (registers_.state != dfu::kStateDnBusy) {
        return 0;
    }
    return std::max<std::int64_t>(registers_.busyUntilMs - conditions_.nowMs, 0);
}

// Once its time has passed the work is over: the block is done (dfuDNLOAD-SYNC), or it failed (dfuERROR).
void DfuBootloader::EndFinishedWork()
{
    if (registers_.state != dfu::kStateDnBusy || conditions_.nowMs < registers_.busyUntilMs) {
        return;
    }
    registers_.busyUntilMs = 0;
    if (registers_.workStatus != dfu::kStatusOk) {
        Refuse(registers_.workStatus);
    } else {
        registers_.state = dfu::kStateDnloadSync;
    }
    registers_.workStatus = dfu::kStatusOk;
}

DfuOutcome DfuBootloader::Dnload(std::uint16_t block, const std::uint8_t* data, std::size_t length, FlashMemory& flash)
{
    if (registers_.stalled) {
        return NotAnswered();
    }
    if (HangStrikes()) {
        return Struck(NotAnswered());
    }
    if (registers_.state != dfu::kStateIdle && registers_.state != dfu::kStateDnloadIdle) {
        return Stall(dfu::kErrStalledPkt);
    }
    if (length > kDfuTransferSize || (length > 0 && data == nullptr)) {
        return Stall(dfu::kErrStalledPkt);
    }
    if (length == 0) {
        return RequestLeave();
    }
    if (block == 0) {
        return TakeCommand(data, length, flash);
    }
    if (block < kFirstDataBlock) {
        return Stall(dfu::kErrStalledPkt);
    }
    return TakeData(block, data, length);
}

DfuOutcome DfuBootloader::Upload(std::uint16_t block, std::uint8_t* data, std::size_t length, std::size_t& received,
                                 const FlashMemory& flash)
{
    received = 0;
    if (registers_.stalled) {
        return NotAnswered();
    }
    if (HangStrikes()) {
        return Struck(NotAnswered());
    }
    if (registers_.state != dfu::kStateIdle && registers_.state != dfu::kStateUploadIdle) {
        return Stall(dfu::kErrStalledPkt);
    }
    if (length > kDfuTransferSize || (length > 0 && data == nullptr) || (block > 0 && block < kFirstDataBlock)) {
        return Stall(dfu::kErrStalledPkt);
    }
    if (block == 0) {
        received = std::min(length, kCommandList.size());
        std::copy_n(kCommandList.begin(), received, data);
        return Done(dfu::kStateUploadIdle);
    }
    return ReadData(block, data, length, received, flash);
}

DfuOutcome DfuBootloader::GetStatus(io::DfuStatusReport& report, FlashMemory* flash)
{
    if (registers_.stalled) {
        return NotAnswered();
    }
    report = io::DfuStatusReport{};
    if (registers_.state == dfu::kStateDnloadSync && registers_.pending) {
        if (flash == nullptr) {
            return NotAnswered();
        }
        return StartWork(report, *flash);
    }
    if (registers_.state == dfu::kStateManifestSync) {
        report.state = dfu::kStateManifest;
        DfuOutcome outcome;
        outcome.event = DfuEvent::LeaveDfuMode;
        return outcome;
    }
    if (registers_.state == dfu::kStateDnloadSync) {
        registers_.state = dfu::kStateDnloadIdle;
    }
    report.status = registers_.status;
    report.state = registers_.state;
    return DfuOutcome{};
}

DfuOutcome DfuBootloader::GetState(std::uint8_t& state)
{
    if (registers_.stalled) {
        return NotAnswered();
    }
    state = registers_.state;
    return DfuOutcome{};
}

DfuOutcome DfuBootloader::ClearStatus()
{
    if (registers_.stalled) {
        return NotAnswered();
    }
    registers_.status = dfu::kStatusOk;
    registers_.pending.reset();
    return Done(dfu::kStateIdle);
}

DfuOutcome DfuBootloader::Abort()
{
    if (registers_.stalled) {
        return NotAnswered();
    }
    const std::uint8_t state = registers_.state;
    if (state != dfu::kStateIdle && state != dfu::kStateDnloadIdle && state != dfu::kStateUploadIdle) {
        return Stall(dfu::kErrStalledPkt);
    }
    registers_.status = dfu::kStatusOk;
    return Done(dfu::kStateIdle);
}

// A command is judged by its form when it comes; what it does, and whether its address is good, shows when
// it is carried out. The injected erase and address faults refuse the command at once.
DfuOutcome DfuBootloader::TakeCommand(const std::uint8_t* data, std::size_t length, FlashMemory& flash)
{
    if (!IsCommand(data, length)) {
        return Stall(dfu::kErrStalledPkt);
    }
    if (data[0] == dfu::kCommandSetAddress && conditions_.fault == Fault::Address) {
        return Struck(Stall(dfu::kErrTarget));
    }
    if (data[0] == dfu::kCommandErase && conditions_.fault == Fault::Erase) {
        DfuOutcome outcome = Struck(Stall(dfu::kErrErase));
        if (length == kAddressCommandLength && FlashMemory::Contains(ReadLe32(data + 1), 0)) {
            CutShortErase(ReadLe32(data + 1), flash);
            outcome.flashChanged = true;
        }
        return outcome;
    }
    return Take(0, data, length);
}

DfuOutcome DfuBootloader::TakeData(std::uint16_t block, const std::uint8_t* data, std::size_t length)
{
    switch (conditions_.fault) {
        case Fault::Stall:
            registers_.stalled = !conditions_.faultOnce;
            return Struck(NotAnswered());
        case Fault::Unplug: {
            DfuOutcome outcome = NotAnswered();
            outcome.event = DfuEvent::DropOffBus;
            return Struck(outcome);
        }
        case Fault::Download:
            return Struck(Stall(dfu::kErrWrite));
        default:
            return Take(block, data, length);
    }
}

DfuOutcome DfuBootloader::Take(std::uint16_t block, const std::uint8_t* data, std::size_t length)
{
    registers_.pending = DfuBlock{block, std::vector<std::uint8_t>(data, data + length)};
    return Done(dfu::kStateDnloadSync);
}

DfuOutcome DfuBootloader::RequestLeave()
{
    if (conditions_.fault == Fault::Leave) {
        return Struck(Stall(dfu::kErrNotDone));
    }
    return Done(dfu::kStateManifestSync);
}

// The GETSTATUS after a DNLOAD: the device reports dfuDNBUSY with the time the work takes and carries it
// out; its result shows once that time has passed.
DfuOutcome DfuBootloader::StartWork(io::DfuStatusReport& report, FlashMemory& flash)
{
    const DfuBlock block = std::move(*registers_.pending);
    registers_.pending.reset();
    const Work work = block.number == 0 ? RunCommand(block, flash) : ProgramData(block, flash);
    const std::uint64_t workMs =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(work.pages) * conditions_.pageMs, dfu::kMaxPollTimeoutMs);
    registers_.state = dfu::kStateDnBusy;
    registers_.busyUntilMs = conditions_.nowMs + static_cast<std::int64_t>(workMs);
    registers_.workStatus = work.status;
    report.status = dfu::kStatusOk;
    report.state = dfu::kStateDnBusy;
    report.pollTimeoutMs = static_cast<std::uint32_t>(workMs);
    DfuOutcome outcome;
    outcome.flashChanged = work.flashChanged;
    outcome.faultStruck = work.faultStruck;
    return outcome;
}

DfuBootloader::Work DfuBootloader::RunCommand(const DfuBlock& block, FlashMemory& flash)
{
    Work work;
    if (block.data.size() == 1) {
        flash.EraseAll();
        work.pages = kFlashPageCount;
        work.flashChanged = true;
        return work;
    }
    const std::uint32_t address = ReadLe32(block.data.data() + 1);
    if (block.data[0] == dfu::kCommandSetAddress) {
        if (FlashMemory::Contains(address, 0)) {
            registers_.addressPointer = address;
        } else {
            work.status = dfu::kErrTarget;
        }
        return work;
    }
    if (!flash.ErasePage(address)) {
        work.status = dfu::kErrTarget;
        return work;
    }
    work.pages = 1;
    work.flashChanged = true;
    return work;
}

DfuBootloader::Work DfuBootloader::ProgramData(const DfuBlock& block, FlashMemory& flash)
{
    Work work;
    const auto address = DataAddress(block.number, block.data.size());
    if (!address) {
        work.status = dfu::kErrAddress;
        return work;
    }
    if (conditions_.fault == Fault::Program) {
        work.status = dfu::kErrProg;
        work.faultStruck = true;
        return work;
    }
    std::vector<std::uint8_t> bytes = block.data;
    if (conditions_.fault == Fault::Corrupt) {
        bytes[0] ^= 0x01;
        work.faultStruck = true;
    }
    if (!flash.CanProgram(*address, bytes.data(), bytes.size())) {
        work.status = dfu::kErrCheckErased;
        return work;
    }
    flash.Program(*address, bytes.data(), bytes.size());
    registers_.hangPending = conditions_.fault == Fault::Hang;
    work.pages = FlashMemory::PagesTouched(*address, bytes.size());
    work.flashChanged = true;
    return work;
}

DfuOutcome DfuBootloader::ReadData(std::uint16_t block, std::uint8_t* data, std::size_t length, std::size_t& received,
                                   const FlashMemory& flash)
{
    if (conditions_.fault == Fault::Upload) {
        return Struck(Stall(dfu::kErrUnknown));
    }
    const auto address = DataAddress(block, length);
    if (!address || !flash.Read(*address, data, length)) {
        return Refuse(dfu::kErrAddress);
    }
    received = length;
    return Done(dfu::kStateUploadIdle);
}

// Blocks are counted in whole transfers of wTransferSize bytes from the address pointer.
std::optional<std::uint32_t> DfuBootloader::DataAddress(std::uint16_t block, std::size_t length) const
{
    if (!registers_.addressPointer || block < kFirstDataBlock) {
        return std::nullopt;
    }
    const std::uint64_t address = static_cast<std::uint64_t>(*registers_.addressPointer) +
                                  static_cast<std::uint64_t>(block - kFirstDataBlock) * kDfuTransferSize;
    if (address > UINT32_MAX || !FlashMemory::Contains(static_cast<std::uint32_t>(address), length)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(address);
}

// An erase that broke off half-way: the second half of the page is blank, the first half as it was.
void DfuBootloader::CutShortErase(std::uint32_t address, FlashMemory& flash)
{
    const std::uint32_t pageStart = address - (address - kFlashBase) % kFlashPageSize;
    const std::vector<std::uint8_t> blank(kFlashPageSize / 2, 0xFF);
    flash.Overwrite(pageStart + kFlashPageSize / 2, blank.data(), blank.size());
}

DfuOutcome DfuBootloader::Refuse(std::uint8_t status)
{
    registers_.state = dfu::kStateError;
    registers_.status = status;
    return DfuOutcome{};
}

DfuOutcome DfuBootloader::Stall(std::uint8_t status)
{
    if (registers_.state != dfu::kStateError) {
        registers_.status = status;
    }
    registers_.state = dfu::kStateError;
    registers_.pending.reset();
    return NotAnswered();
}

// After data the hang fault programmed, the next DNLOAD or UPLOAD is not answered, and with a lasting fault
// no request is answered from then on; the status requests in between are.
bool DfuBootloader::HangStrikes()
{
    if (!registers_.hangPending) {
        return false;
    }
    registers_.hangPending = false;
    registers_.stalled = !conditions_.faultOnce;
    return true;
}

DfuOutcome DfuBootloader::Struck(DfuOutcome outcome)
{
    outcome.faultStruck = true;
    return outcome;
}

DfuOutcome DfuBootloader::Done(std::uint8_t state)
{
    registers_.state = state;
    return DfuOutcome{};
}

}  // namespace tarnix::sim
