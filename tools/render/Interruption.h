#pragma once

/**
    Ctrl-C and SIGTERM ask the render to stop: the workers see the request at their next
    block and abandon their outputs cleanly. A second Ctrl-C stops the program at once.
*/
class Interruption
{
public:
    static void install();
    static bool isRequested() noexcept;
};
