#pragma once

// Damaged copies of a packet for the converters' robustness tests: the packet cut short every `cutStep` bytes, then
// one byte at a time flipped every `flipStep` bytes. `check` runs on each copy.

#include <cstddef>
#include <string>

namespace ql::test {

template <typename Check>
void forEachDamagedCopy(const std::string& sent, std::size_t cutStep, std::size_t flipStep, Check&& check) {
    for (std::size_t cut = 0; cut <= sent.size(); cut += cutStep)
        check(sent.substr(0, cut));
    for (std::size_t at = 0; at < sent.size(); at += flipStep) {
        std::string flipped = sent;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
        check(flipped);
    }
}

} // namespace ql::test
