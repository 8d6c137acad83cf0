#include "OutputFolder.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

OutputFolder::OutputFolder (const juce::File& outputFolder)
    : folder (outputFolder)
{
    descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        throw RenderFailure { ExitCode::output, folder.getFullPathName() + ": cannot open this folder: "
                                                    + juce::String (std::strerror (errno)) };
}

OutputFolder::~OutputFolder()
{
    ::close (descriptor);
}

void OutputFolder::sync() const noexcept
{
    ::fsync (descriptor);
}
