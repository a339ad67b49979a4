// Curve samples as the monitoring system stores them: consecutive little-endian float32 pairs
// (time, pressure), without header or count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace zelorv::numeric {

// Number of samples in a blob of `bytes` bytes; std::invalid_argument when the length is not a
// whole number of 4-byte floats, or the floats do not pair up.
std::size_t sample_count(std::size_t bytes);

// Splits the pairs of `blob` into the time and value columns, each with sample_count() floats.
void decode_samples(const unsigned char *blob, std::size_t bytes, float *x, float *y);

}  // namespace zelorv::numeric
