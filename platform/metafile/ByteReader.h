// Little-endian field access over a byte span that can never read past its end.
// Every accessor checks its own bounds: a field that does not fit reads as 0, and
// callers that must tell "absent" from "zero" ask has() first.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace metafile {

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const BYTE> data) : m_data(data) {}

    std::size_t size() const { return m_data.size(); }
    std::span<const BYTE> data() const { return m_data; }

    // True when `count` bytes starting at `offset` lie inside the span (64-bit arithmetic,
    // so a huge offset or count cannot wrap).
    bool has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= m_data.size() && count <= m_data.size() - offset;
    }

    std::uint8_t u8(std::uint64_t offset) const
    {
        return has(offset, 1) ? m_data[offset] : 0;
    }
    std::uint16_t u16(std::uint64_t offset) const
    {
        if (!has(offset, 2))
            return 0;
        return static_cast<std::uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
    }
    std::int16_t i16(std::uint64_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::uint64_t offset) const
    {
        if (!has(offset, 4))
            return 0;
        return static_cast<std::uint32_t>(m_data[offset]) |
               (static_cast<std::uint32_t>(m_data[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(m_data[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(m_data[offset + 3]) << 24);
    }
    std::int32_t i32(std::uint64_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    float f32(std::uint64_t offset) const
    {
        const std::uint32_t bits = u32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // The sub-span [offset, offset + count), or an empty span when it does not fit.
    std::span<const BYTE> slice(std::uint64_t offset, std::uint64_t count) const
    {
        if (!has(offset, count))
            return {};
        return m_data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    }
    // Everything from `offset` to the end (empty when offset is past the end).
    std::span<const BYTE> tail(std::uint64_t offset) const
    {
        if (offset >= m_data.size())
            return {};
        return m_data.subspan(static_cast<std::size_t>(offset));
    }

private:
    std::span<const BYTE> m_data;
};

} // namespace metafile
