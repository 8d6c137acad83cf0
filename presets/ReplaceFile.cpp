#include "ReplaceFile.h"

#include <fstream>

bool replaceFile (const std::filesystem::path& target, const std::vector<char>& bytes, std::string& error)
{
    auto temporary = target;
    temporary += ".partial";

    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out.write (bytes.data(), (std::streamsize)bytes.size());
        out.close();

        if (!out)
        {
            std::error_code ignored;
            std::filesystem::remove (temporary, ignored);
            error = "cannot write " + temporary.string();
            return false;
        }
    }

    std::error_code failure;
    std::filesystem::rename (temporary, target, failure);

    if (failure)
    {
        std::error_code ignored;
        std::filesystem::remove (temporary, ignored);
        error = "cannot replace " + target.string() + ": " + failure.message();
        return false;
    }

    return true;
}
