#include "BlockQueue.h"

BlockQueue::BlockQueue (int capacity) : slots ((size_t) capacity)
{
}

void BlockQueue::push (int block)
{
    {
        const std::lock_guard<std::mutex> held (lock);

        if (abandoned || count == slots.size())
            return;

        slots[(first + count++) % slots.size()] = block;
    }

    changed.notify_one();
}

int BlockQueue::pop()
{
    std::unique_lock<std::mutex> held (lock);
    changed.wait (held, [this] { return abandoned || count > 0 || finished; });

    if (abandoned || count == 0)
        return -1;

    const auto block = slots[first];
    first = (first + 1) % slots.size();
    --count;
    return block;
}

void BlockQueue::finish()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        finished = true;
    }

    changed.notify_all();
}

void BlockQueue::abandon()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        abandoned = true;
    }

    changed.notify_all();
}
