#pragma once

// Quality-control data of a packet: whether it is a control run, and the device, lot and level the analyser gave.
// Filled by the converter, carried by the packet model into the writers.

#include <string>

namespace ql::model {

struct QcData {
    bool isQc = false;
    std::string device;
    std::string lot = "kA";
    std::string level;
};

} // namespace ql::model
