/*
 * Turns a stored curve blob into time and value columns: sample_count checks the length and counts
 * the pairs, and decode_samples uses that count to fill both arrays from little-endian bytes.
 */
#include "numeric/blob.hpp"

#include <cstring>

namespace zelorv::numeric {

std::size_t sample_count(std::size_t bytes) {
    if (bytes % 4 != 0)
        throw std::invalid_argument("curve blob length is not a whole number of 32-bit floats");
    // Example: 12 bytes are three floats, which passes the first check but fails here; 16 bytes
    // give 2 samples.
    if (bytes % 8 != 0) throw std::invalid_argument("curve blob holds an odd number of floats");
    return bytes / 8;
}

namespace {

float read_le_float(const unsigned char *p) {
    std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                         std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

void decode_samples(const unsigned char *blob, std::size_t bytes, float *x, float *y) {
    const std::size_t n = sample_count(bytes);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = read_le_float(blob + 8 * i);
        y[i] = read_le_float(blob + 8 * i + 4);
    }
}

}  // namespace zelorv::numeric
