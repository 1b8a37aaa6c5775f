// Sets crash handling up the way the viewer does, then fails as asked:
//
//   vantrel-crash-victim <cause> <temporary folder> <local data folder> <messages>
//
// It records <messages> flight-recorder messages "Message 0", "Message 1", ... on its main thread, writes
// "log.log" into the local data folder and attaches it, prints "handlers: installed" or "handlers: none" (what
// SIGSEGV is handled by after the set-up), and then fails with <cause>:
//   none                   returns 0
//   null-write             writes through a null pointer (SIGSEGV)
//   abort                  calls std::abort (SIGABRT)
//   exception              lets an exception leave main (std::terminate)
//   pure-virtual           calls a pure virtual function from a base constructor (std::terminate)
//   new                    asks operator new for more memory than the machine has
//   divide-by-zero         divides an integer by zero (SIGFPE)
//   trap                   runs an undefined instruction (SIGILL)
//   bus-error              reads a mapped page beyond the end of its file (SIGBUS)
//   two-threads            writes through a null pointer on two threads at once (one report, the other thread waits)
//   malloc-storm           writes through a null pointer while another thread allocates and frees without pause
//   thread-stack-overflow  recurses without end on an orle::Thread (needs that thread's alternate signal stack)

#include "Core/FlightRecorder.h"
#include "Core/Logger.h"
#include "Core/TextWriterCommandLine.h"
#include "Core/Thread.h"
#include "Crash/CrashHandler.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

// Outside the anonymous namespace: there the compiler knows every class derived from Base and calls Derived::Work
// directly, pure virtual call or not.
namespace victim
{

class Base;
// Kept out of every interprocedural optimisation, so that the compiler cannot see which object it is given.
[[gnu::noipa]] void CallWork(Base* object);

class Base
{
public:
    Base() { CallWork(this); }
    virtual ~Base() = default;
    virtual void Work() = 0;
};

void CallWork(Base* object)
{
    object->Work();
}

class Derived : public Base
{
public:
    void Work() override {}
};

} // namespace victim

namespace
{

// The address of a field of a record reached through a null pointer, made from an integer so that the sanitizers'
// null checks do not catch the write before the processor does.
volatile uintptr_t g_nullAddress = 0;
volatile size_t g_hugeSize = size_t(1) << 60;
volatile int g_recursionLimit = INT_MAX;
volatile int g_dividend = 1;
volatile int g_zero = 0;

[[noreturn]] void WriteThroughNull()
{
    *reinterpret_cast<volatile int*>(g_nullAddress + 16) = 1;
    std::abort();
}

[[gnu::noinline]] int Recurse(volatile char* previous, int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    frame[1] = previous != nullptr ? previous[0] : 0;
    if(depth >= g_recursionLimit)
    {
        return frame[1];
    }
    return Recurse(frame, depth + 1) + frame[1];
}

class OverflowingThread : public orle::Thread
{
public:
    OverflowingThread()
        : Thread("Overflow")
    {
    }
    ~OverflowingThread() override { (void)StopAndWait(kNoTimeout); }

protected:
    void Run() override { (void)Recurse(nullptr, 0); }
};

} // namespace

// With AddressSanitizer, the fatal signals are left to the program, as they are without the sanitizer: a run under a
// tracer, which installs no crash handler, then dies by the signal instead of the sanitizer's report. (The crash
// handler replaces the sanitizer's handlers anyway when it is installed.) Unused without the sanitizer.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
}

int main(int argc, char** argv)
{
    if(argc != 5)
    {
        std::fprintf(stderr, "usage: %s <cause> <temporary folder> <local data folder> <messages>\n", argv[0]);
        return 2;
    }
    const std::string cause = argv[1];
    const std::string localData = argv[3];
    orle::TextWriterCommandLine console;
    orle::Logger::GetInstance().EnableLevels(7);
    orle::Logger::GetInstance().AddWriter(&console);

    const int messages = std::atoi(argv[4]);
    for(int i = 0; i < messages; ++i)
    {
        orle::FlightRecorder::GetProcessRecorder().Record("Message " + std::to_string(i));
    }

    // Compared with the action after the set-up rather than with the default, because a sanitizer has a handler
    // of its own.
    struct sigaction before = {};
    sigaction(SIGSEGV, nullptr, &before);
    orle::CrashHandler handler(orle::CrashReportInfo{"orlend", "Vantrel", "2.0.0"}, orle::File(argv[2]),
                               orle::File(localData));
    const std::string logPath = localData + "log.log";
    std::ofstream(logPath) << "The log of the victim.\n";
    (void)handler.AddFile(logPath);

    struct sigaction current = {};
    sigaction(SIGSEGV, nullptr, &current);
    const bool installed = (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL;
    std::printf("handlers: %s\n", installed ? "installed" : "none");
    std::fflush(stdout);

    if(cause == "null-write")
    {
        WriteThroughNull();
    }
    if(cause == "abort")
    {
        std::abort();
    }
    if(cause == "exception")
    {
        throw std::runtime_error("nobody catches this");
    }
    if(cause == "pure-virtual")
    {
        victim::Derived derived;
        return 1;
    }
    if(cause == "new")
    {
        void* memory = ::operator new(g_hugeSize);
        std::printf("operator new returned %p\n", memory);
        return 1;
    }
    if(cause == "divide-by-zero")
    {
#if defined(__x86_64__)
        // In assembly, so that the undefined behaviour sanitizer does not report the division before it faults.
        int dividend = g_dividend;
        const int divisor = g_zero;
        asm volatile("cltd\n\tidivl %1" : "+a"(dividend) : "r"(divisor) : "edx");
        std::printf("%d\n", dividend);
        return 1;
#else
        std::raise(SIGFPE);
#endif
    }
    if(cause == "trap")
    {
        __builtin_trap();
    }
    if(cause == "bus-error")
    {
        const int fd = memfd_create("empty", MFD_CLOEXEC);
        const auto* page = static_cast<const volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        std::printf("%d\n", page[0]);
        return 1;
    }
    if(cause == "two-threads")
    {
        std::atomic<bool> go{false};
        std::thread other(
            [&go]
            {
                while(!go.load())
                {
                }
                WriteThroughNull();
            });
        go.store(true);
        WriteThroughNull();
    }
    if(cause == "malloc-storm")
    {
        std::atomic<bool> started{false};
        std::thread storm(
            [&started]
            {
                size_t size = 16;
                for(;;)
                {
                    void* memory = std::malloc(size);
                    std::memset(memory, 0x5A, size);
                    std::free(memory);
                    size = size * 7 % 100'003 + 16;
                    started.store(true);
                }
            });
        while(!started.load())
        {
            std::this_thread::yield();
        }
        WriteThroughNull();
    }
    if(cause == "thread-stack-overflow")
    {
        OverflowingThread thread;
        thread.Start();
        for(;;)
        {
            pause();
        }
    }
    orle::Logger::GetInstance().RemoveWriter(&console);
    return cause == "none" ? 0 : 3;
}
