#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** A plain walk over a PNG file's chunks for the tests, with zlib's CRC-32 as the check:
    independent of the code under test.
*/
struct WalkedChunk
{
    std::string type;
    std::vector<std::uint8_t> data;
    bool crcMatches = false;
};

inline std::uint32_t bigEndian32 (const std::uint8_t* p)
{
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8)
           | std::uint32_t (p[3]);
}

inline const std::uint8_t pngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

inline std::uint32_t zlibChunkCrc (const std::string& type, const std::vector<std::uint8_t>& data)
{
    auto crc = crc32 (0L, reinterpret_cast<const Bytef*> (type.data()), (uInt) type.size());

    // zlib takes a null buffer, as an empty vector may give, as a request for the start value.
    if (! data.empty())
        crc = crc32 (crc, data.data(), (uInt) data.size());

    return (std::uint32_t) crc;
}

/** The chunks in order; empty if the signature is wrong or a chunk runs past the end. */
inline std::vector<WalkedChunk> walkPng (const void* bytes, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*> (bytes);
    std::vector<WalkedChunk> chunks;

    if (size < 8 || std::memcmp (p, pngSignature, 8) != 0)
        return {};

    for (std::size_t offset = 8; offset < size;)
    {
        if (size - offset < 12)
            return {};

        const auto length = bigEndian32 (p + offset);

        if (size - offset - 12 < length)
            return {};

        WalkedChunk chunk;
        chunk.type.assign (reinterpret_cast<const char*> (p + offset + 4), 4);
        chunk.data.assign (p + offset + 8, p + offset + 8 + length);
        chunk.crcMatches = bigEndian32 (p + offset + 8 + length) == zlibChunkCrc (chunk.type, chunk.data);
        chunks.push_back (std::move (chunk));
        offset += 12 + length;
    }

    return chunks;
}

/** One chunk as it sits in a file: length, type, data and zlib's CRC. */
inline std::vector<std::uint8_t> chunkBytes (const std::string& type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> out (12 + data.size());
    const auto put32 = [&out] (std::size_t at, std::uint32_t v)
    {
        for (std::size_t i = 0; i < 4; ++i)
            out[at + i] = std::uint8_t (v >> (24 - 8 * i));
    };

    put32 (0, (std::uint32_t) data.size());
    std::copy (type.begin(), type.begin() + 4, out.begin() + 4);
    std::copy (data.begin(), data.end(), out.begin() + 8);
    put32 (8 + data.size(), zlibChunkCrc (type, data));
    return out;
}
