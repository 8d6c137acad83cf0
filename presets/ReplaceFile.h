#pragma once

#include <filesystem>
#include <string>
#include <vector>

/** Writes the bytes to a temporary file beside the target and renames it over the target,
    so that the target is either what it was or the complete new file. On failure the
    temporary file is removed and the error says why. */
bool replaceFile (const std::filesystem::path& target, const std::vector<char>& bytes, std::string& error);
