#include "platform/frame_hash.hpp"

#include <bit>
#include <cinttypes>
#include <cstring>

namespace qelth::platform {
namespace {
constexpr std::uint64_t Prime = 0x100000001b3;  // FNV-1a's 64-bit prime
constexpr std::uint64_t Basis = 0xcbf29ce484222325;

// Little-endian on every host, so the value does not depend on the platform.
std::uint64_t Word(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((word >> (8 * i)) & 0xFF);
        word = swapped;
    }
    return word;
}

std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccd;
    h ^= h >> 33;
    return h;
}
}  // namespace

std::uint64_t HashBytes(std::span<const std::uint8_t> bytes) {
    // Four independent FNV-1a lanes over 8-byte words (multiplying by an odd
    // number is a bijection, so one changed word always changes its lane),
    // then the tail byte by byte and the length.
    std::uint64_t lanes[4] = {Basis, Basis ^ 1, Basis ^ 2, Basis ^ 3};
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    for (; end - p >= 32; p += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] = (lanes[lane] ^ Word(p + 8 * lane)) * Prime;
        }
    }
    for (; end - p >= 8; p += 8) lanes[0] = (lanes[0] ^ Word(p)) * Prime;
    for (; p < end; ++p) lanes[1] = (lanes[1] ^ *p) * Prime;
    std::uint64_t h = bytes.size();
    for (std::uint64_t lane : lanes) h = Mix(h ^ lane) * Prime;
    return Mix(h);
}

std::string FrameHashLine(const OfflineMachine::Retrace& retrace) {
    std::uint8_t dac[3 * 256];
    for (std::size_t i = 0; i < 256; ++i) {
        dac[3 * i] = retrace.dac[i].red;
        dac[3 * i + 1] = retrace.dac[i].green;
        dac[3 * i + 2] = retrace.dac[i].blue;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%" PRId64 " %" PRId64 " %u:%u %016" PRIx64 " %016" PRIx64,
                  retrace.index, retrace.sample, retrace.position.position, retrace.position.row,
                  HashBytes({retrace.video, FrameBytes}), HashBytes({dac, sizeof dac}));
    return line;
}

void FrameHashList::OnRetrace(const OfflineMachine::Retrace& retrace) {
    const std::string line = FrameHashLine(retrace);
    std::fputs(line.c_str(), stream_);
    std::fputc('\n', stream_);
}

}  // namespace qelth::platform
