// The process the sampler tests sample: its worker threads spin in a known chain of calls,
// SamplerTargetOuter -> SamplerTargetMiddle -> SamplerTargetInner, until the standard input closes.
//
// Usage: vtapi-sampler-target [worker count] [deep | leaderexit]
//   With "deep", one more worker first descends 300 calls of SamplerTargetRecurse, then spins in SamplerTargetInner.
//   With "leaderexit", the first thread ends (and stays unreaped until the process ends) once it reads one byte; a
//   thread named "InputReader" then waits for the end of the input instead.
// It writes "ready\n" once every worker is spinning, then waits for the end of its standard input; it exits with 0
// when the input ends normally and with 3 when a read fails (a stopped-and-resumed read must never fail).

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::atomic<bool> g_stop{false};
std::atomic<int> g_spinning{0};
// The busy work that keeps the loops and the frames after each call from being optimised away. Each thread counts on
// its own: a shared counter would be a data race between the workers.
thread_local volatile unsigned long t_work = 0;

} // namespace

__attribute__((noinline)) void SamplerTargetInner()
{
    g_spinning.fetch_add(1);
    while(!g_stop.load(std::memory_order_relaxed))
    {
        t_work = t_work + 1;
    }
}

__attribute__((noinline)) void SamplerTargetMiddle()
{
    SamplerTargetInner();
    t_work = t_work + 1;
}

__attribute__((noinline)) void SamplerTargetOuter()
{
    SamplerTargetMiddle();
    t_work = t_work + 1;
}

__attribute__((noinline)) void SamplerTargetRecurse(int depth)
{
    if(depth > 0)
    {
        SamplerTargetRecurse(depth - 1);
    }
    else
    {
        SamplerTargetInner();
    }
    t_work = t_work + 1;
}

// Reads the input until it ends, then stops and joins the workers. 0 when the input ended normally, 3 when a read
// failed.
int WaitForEndOfInput(std::vector<std::thread>& workers)
{
    int exitCode = 0;
    char buffer[256];
    for(;;)
    {
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
        if(count == 0)
        {
            break;
        }
        if(count < 0)
        {
            exitCode = 3;
            break;
        }
    }
    g_stop.store(true);
    for(std::thread& worker : workers)
    {
        worker.join();
    }
    return exitCode;
}

int main(int argc, char** argv)
{
    const int workerCount = argc > 1 ? std::atoi(argv[1]) : 1;
    const bool deep = argc > 2 && std::strcmp(argv[2], "deep") == 0;
    const bool leaderExit = argc > 2 && std::strcmp(argv[2], "leaderexit") == 0;
    const bool churn = argc > 2 && std::strcmp(argv[2], "churn") == 0;
    std::vector<std::thread> workers;
    for(int index = 0; index < workerCount; ++index)
    {
        workers.emplace_back(
            [index]
            {
                const std::string name = "SpinWorker" + std::to_string(index);
                pthread_setname_np(pthread_self(), name.c_str());
                SamplerTargetOuter();
            });
    }
    if(deep)
    {
        workers.emplace_back(
            []
            {
                pthread_setname_np(pthread_self(), "DeepWorker");
                SamplerTargetRecurse(300);
            });
    }
    if(churn)
    {
        // Threads that come and go all the time: each spins for a moment and ends.
        workers.emplace_back(
            []
            {
                pthread_setname_np(pthread_self(), "Churner");
                while(!g_stop.load())
                {
                    std::thread(
                        []
                        {
                            for(int step = 0; step < 200'000 && !g_stop.load(std::memory_order_relaxed); ++step)
                            {
                                t_work = t_work + 1;
                            }
                        })
                        .join();
                }
            });
    }
    const int expected = workerCount + (deep ? 1 : 0);
    while(g_spinning.load() < expected)
    {
        std::this_thread::yield();
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    if(leaderExit)
    {
        char byte = 0;
        if(read(STDIN_FILENO, &byte, 1) != 1)
        {
            return 3;
        }
        std::thread(
            [workers = std::move(workers)]() mutable
            {
                pthread_setname_np(pthread_self(), "InputReader");
                std::exit(WaitForEndOfInput(workers));
            })
            .detach();
        pthread_exit(nullptr);
    }
    return WaitForEndOfInput(workers);
}
