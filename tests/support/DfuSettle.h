#pragma once

#include "io/DfuProtocol.h"
#include "io/DfuTransport.h"

namespace tarnix::test {

// What a host does after a DNLOAD the device took: the GETSTATUS that answers dfuDNBUSY and starts the
// work, and the GETSTATUS after it (the transport holds it until the work has ended). True when the device
// then reports dfuDNLOAD-IDLE.
inline bool Settle(io::DfuTransport& port)
{
    io::DfuStatusReport report;
    if (!port.GetStatus(report) || report.state != io::dfu::kStateDnBusy) {
        return false;
    }
    return port.GetStatus(report) && report.state == io::dfu::kStateDnloadIdle;
}

}  // namespace tarnix::test
