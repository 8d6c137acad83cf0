#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** A PNG file taken apart into its chunks, so that its metadata can be rewritten and the
    file put back together with a fresh CRC on every chunk. The image data is not touched.
*/
class PngChunks
{
public:
    struct Chunk
    {
        std::string type;
        std::vector<std::uint8_t> data;
    };

    /** Splits a complete PNG file. Gives nothing, and the reason in `error`, for bytes that
        are not a well-formed PNG: a wrong signature, a truncated or misnamed chunk, a CRC
        that does not match, IHDR not first, or anything but IEND last.
    */
    static std::optional<PngChunks> parse (const void* bytes, std::size_t size, std::string& error);

    /** The file again: signature, then every chunk with its length and a computed CRC. */
    std::vector<std::uint8_t> write() const;

    /** Leaves the critical chunks (IHDR, PLTE, IDAT, IEND) alone and replaces every
        ancillary one by a single pHYs chunk right after IHDR, giving the same density on
        both axes in pixels per metre. Colour-space chunks (gAMA, cHRM, sRGB, iCCP) would make
        viewers colour-manage the picture, and time or text chunks would make it differ
        from one run to the next; only the density is worth keeping.
    */
    void keepOnlyPixelDensity (std::uint32_t pixelsPerMetre);

    const std::vector<Chunk>& getChunks() const noexcept { return chunks; }
    std::vector<Chunk>& getChunks() noexcept { return chunks; }

    /** The CRC-32 that PNG stores after a chunk, taken over its type and its data. */
    static std::uint32_t crc (const std::string& type, const std::vector<std::uint8_t>& data);

    static constexpr std::uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

private:
    std::vector<Chunk> chunks;
};
