#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/host/SimulatedDfuTransport.h"
#include "sim/gadget/GadgetPersonality.h"

namespace tarnix::sim {

// The sensor's DfuSe bootloader: 0483:DF11 with the sensor's strings and the DFU-mode descriptor set of a
// system bootloader (UsbDescriptorBuilder::BootloaderInterface: an alternate setting of class 0xFE subclass 1
// protocol 2 per memory, each named by its memory layout, then the DFU functional descriptor, which FunctionFS
// takes after a DFU interface from kernel 6.12 on). The DFU class requests run the sensor's own bootloader
// model (SimulatedDfuTransport) on the flash in its bus folder, so leaving DFU mode boots the firmware there;
// an interface GET_DESCRIPTOR for the functional descriptor is answered here, as FunctionFS passes it on.
// FunctionFS does not tell the function which alternate setting the host selected, so the DFU requests reach
// the one model whatever the setting: the address pointer, not the setting, says which memory a block is in.
class DfuPersonality : public GadgetPersonality {
public:
    DfuPersonality(SensorStore store, const SensorState& state);

    GadgetIds Identity() const override { return identity_; }
    std::vector<std::uint8_t> FunctionDescriptors() const override;
    std::vector<std::uint8_t> FunctionStrings() const override;
    ControlAnswer Answer(const ControlSetup& setup, const std::vector<std::uint8_t>& data) override;
    // A DNLOAD of a data block is judged by its block number and length and by the bootloader's state and
    // fault, never by its bytes (a stall or download fault strikes before the data is looked at), so its
    // refusal is given before the data stage, as on the simulated bus; a command in block 0 is judged by
    // its bytes.
    std::optional<ControlAnswer> AnswerBeforeData(const ControlSetup& setup) override;

private:
    // The answer to a standard request to the interface: the functional descriptor, or nothing.
    std::optional<ControlAnswer> AnswerDescriptorRequest(const ControlSetup& setup) const;
    bool RefusesDataBlock(const ControlSetup& setup) const;

    GadgetIds identity_;
    SensorStore store_;
    std::string serial_;
    SimulatedDfuTransport port_;
};

}  // namespace tarnix::sim
