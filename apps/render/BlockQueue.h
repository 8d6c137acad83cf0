#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

/**
    The numbers of the blocks waiting for the next stage of a render, in order. It holds as
    many as there are blocks, so that adding one never waits; taking one waits until there
    is one, the queue is finished and empty, or the render is abandoned.
*/
class BlockQueue
{
public:
    explicit BlockQueue (int capacity);

    /** Adds a block at the end; ignored once abandoned. */
    void push (int block);

    /** The first block, once there is one; -1 once finished and empty, or abandoned. */
    int pop();

    /** No block follows those added. */
    void finish();

    /** Ends every wait at once: the render is failing. */
    void abandon();

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> slots;
    size_t first = 0, count = 0;
    bool finished = false, abandoned = false;
};
