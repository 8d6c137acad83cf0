#include "PngChunks.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
std::uint32_t readBigEndian32 (const std::uint8_t* p)
{
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8)
           | std::uint32_t (p[3]);
}

void appendBigEndian32 (std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back (std::uint8_t (value >> shift));
}

// The reflected CRC-32 of ISO 3309 (polynomial 0xEDB88320) that PNG uses, one table
// lookup per byte.
const std::array<std::uint32_t, 256>& crcTable()
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t {};

        for (std::uint32_t n = 0; n < 256; ++n)
        {
            auto c = n;

            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

            t[n] = c;
        }

        return t;
    }();

    return table;
}

std::uint32_t updateCrc (std::uint32_t crc, const std::uint8_t* bytes, std::size_t size)
{
    const auto& table = crcTable();

    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);

    return crc;
}

bool isValidChunkType (const std::uint8_t* type)
{
    return std::all_of (type, type + 4,
                        [] (std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The case of a type's first letter tells critical chunks (upper case) from ancillary ones.
bool isCritical (const std::string& type)
{
    return ! type.empty() && type[0] >= 'A' && type[0] <= 'Z';
}
} // namespace

std::uint32_t PngChunks::crc (const std::string& type, const std::vector<std::uint8_t>& data)
{
    auto value = updateCrc (0xffffffffu, reinterpret_cast<const std::uint8_t*> (type.data()), type.size());
    value = updateCrc (value, data.data(), data.size());
    return value ^ 0xffffffffu;
}

std::optional<PngChunks> PngChunks::parse (const void* bytes, std::size_t size, std::string& error)
{
    const auto* p = static_cast<const std::uint8_t*> (bytes);

    if (p == nullptr || size < sizeof (signature) || std::memcmp (p, signature, sizeof (signature)) != 0)
    {
        error = "not a PNG signature";
        return {};
    }

    PngChunks result;
    std::size_t offset = sizeof (signature);

    while (offset < size)
    {
        if (size - offset < 12)
        {
            error = "truncated chunk header at byte " + std::to_string (offset);
            return {};
        }

        const auto length = readBigEndian32 (p + offset);

        // PNG limits chunk lengths to 2^31 - 1.
        if (length > 0x7fffffffu || size - offset - 12 < length)
        {
            error = "chunk at byte " + std::to_string (offset) + " runs past the end";
            return {};
        }

        const auto* type = p + offset + 4;

        if (! isValidChunkType (type))
        {
            error = "invalid chunk type at byte " + std::to_string (offset);
            return {};
        }

        Chunk chunk { std::string (type, type + 4), std::vector<std::uint8_t> (type + 4, type + 4 + length) };

        if (readBigEndian32 (type + 4 + length) != crc (chunk.type, chunk.data))
        {
            error = "CRC mismatch in " + chunk.type + " chunk at byte " + std::to_string (offset);
            return {};
        }

        offset += 12 + std::size_t (length);
        result.chunks.push_back (std::move (chunk));

        if (result.chunks.back().type == "IEND")
            break;
    }

    if (result.chunks.empty() || result.chunks.front().type != "IHDR"
        || result.chunks.front().data.size() != 13)
    {
        error = "the first chunk is not a 13-byte IHDR";
        return {};
    }

    if (result.chunks.back().type != "IEND" || offset != size)
    {
        error = "the file does not end with its IEND chunk";
        return {};
    }

    return result;
}

std::vector<std::uint8_t> PngChunks::write() const
{
    std::vector<std::uint8_t> out (std::begin (signature), std::end (signature));

    for (const auto& chunk : chunks)
    {
        appendBigEndian32 (out, std::uint32_t (chunk.data.size()));
        out.insert (out.end(), chunk.type.begin(), chunk.type.end());
        out.insert (out.end(), chunk.data.begin(), chunk.data.end());
        appendBigEndian32 (out, crc (chunk.type, chunk.data));
    }

    return out;
}

void PngChunks::keepOnlyPixelDensity (std::uint32_t pixelsPerMetre)
{
    chunks.erase (
        std::remove_if (chunks.begin(), chunks.end(), [] (const Chunk& c) { return ! isCritical (c.type); }),
        chunks.end());

    Chunk density { "pHYs", {} };
    appendBigEndian32 (density.data, pixelsPerMetre);
    appendBigEndian32 (density.data, pixelsPerMetre);
    density.data.push_back (1); // unit: the metre

    // pHYs must come before the first IDAT; right after IHDR is always allowed.
    const auto afterHeader = chunks.empty() ? chunks.end() : chunks.begin() + 1;
    chunks.insert (afterHeader, std::move (density));
}
