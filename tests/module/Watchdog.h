#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

/**
    Ends the test program when a call into the module does not return in time, so that a
    hang fails the run instead of stalling it. The call itself stays on the calling thread,
    the host's message thread in these tests. Arm it before the call and disarm it after.
*/
class Watchdog
{
public:
    Watchdog() : thread ([this] { run(); }) {}

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            finished = true;
        }

        changed.notify_all();
        thread.join();
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

    void arm (std::string whatIsRunning, std::chrono::milliseconds limit = std::chrono::seconds (10))
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            what = std::move (whatIsRunning);
            deadline = std::chrono::steady_clock::now() + limit;
            armed = true;
        }

        changed.notify_all();
    }

    void disarm()
    {
        const std::lock_guard<std::mutex> guard (lock);
        armed = false;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> guard (lock);

        while (! finished)
        {
            if (! armed)
            {
                changed.wait (guard);
                continue;
            }

            if (changed.wait_until (guard, deadline) == std::cv_status::timeout && armed
                && std::chrono::steady_clock::now() >= deadline)
            {
                std::fprintf (stderr, "\n%s did not return in time; ending the test program.\n",
                              what.c_str());
                std::fflush (stderr);
                std::_Exit (3);
            }
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::string what;
    std::chrono::steady_clock::time_point deadline;
    bool armed = false, finished = false;
    std::thread thread;
};
