// A fingerprint of every retrace of a run: the picture and the DAC as the
// viewer sees them, and where the song stands. Two builds or two machines
// that give the same list gave the same show, frame for frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/offline_machine.hpp"

namespace qelth::platform {

// A 64-bit hash of `bytes`. Any difference in a single 8-byte word changes
// it; the same bytes give the same value on every platform.
std::uint64_t HashBytes(std::span<const std::uint8_t> bytes);

// The line FrameHashList writes for one retrace:
// "INDEX SAMPLE POS:ROW PICTURE DAC", both hashes as 16 hex digits.
std::string FrameHashLine(const OfflineMachine::Retrace& retrace);

// Writes one FrameHashLine per retrace to a stream it does not own.
class FrameHashList final : public OfflineMachine::Observer {
  public:
    explicit FrameHashList(std::FILE* stream) : stream_(stream) {}
    void OnRetrace(const OfflineMachine::Retrace& retrace) override;

  private:
    std::FILE* stream_;
};

}  // namespace qelth::platform
