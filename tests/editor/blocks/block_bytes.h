// Voice blocks built byte by byte for the block command tests, independent of the code under
// test: each helper writes the type, the 24-bit length and the payload.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<uint8_t>;

inline Bytes block(uint8_t type, const Bytes& payload) {
    const auto n = static_cast<uint32_t>(payload.size());
    Bytes b = {type, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
inline Bytes voice(uint8_t tc, uint8_t pack, uint32_t n, uint8_t fill) {
    Bytes payload = {tc, pack};
    for (uint32_t i = 0; i < n; ++i) payload.push_back(uint8_t(fill + i));
    return block(1, payload);
}
inline Bytes subsequence(uint32_t n, uint8_t fill) {
    Bytes payload;
    for (uint32_t i = 0; i < n; ++i) payload.push_back(uint8_t(fill + i));
    return block(2, payload);
}
inline Bytes silence(uint16_t period, uint8_t tc) {
    return block(3, {uint8_t(period), uint8_t(period >> 8), tc});
}
inline Bytes marker(uint16_t v) {
    return block(4, {uint8_t(v), uint8_t(v >> 8)});
}
inline Bytes ascii(const std::string& text) {
    Bytes payload(text.begin(), text.end());
    payload.push_back(0);
    return block(5, payload);
}
inline Bytes repeat(uint16_t count) {
    return block(6, {uint8_t(count), uint8_t(count >> 8)});
}
inline Bytes end_repeat() {
    return block(7, {});
}
inline Bytes extended(uint16_t constant, uint8_t pack, uint8_t mode) {
    return block(8, {uint8_t(constant), uint8_t(constant >> 8), pack, mode});
}

// The blocks one after the other and a Terminator.
inline Bytes sequence(std::initializer_list<Bytes> blocks) {
    Bytes all;
    for (const Bytes& b : blocks) all.insert(all.end(), b.begin(), b.end());
    all.push_back(0);
    return all;
}

// Markers 1..n, one per row: easy to follow through moves and copies.
inline std::vector<Bytes> marker_rows(int n) {
    std::vector<Bytes> rows;
    for (int i = 1; i <= n; ++i) rows.push_back(marker(uint16_t(i)));
    return rows;
}
inline Bytes rows_of(const std::vector<Bytes>& rows, std::initializer_list<int> order) {
    Bytes all;
    for (int i : order) all.insert(all.end(), rows[size_t(i)].begin(), rows[size_t(i)].end());
    all.push_back(0);
    return all;
}

}  // namespace test
