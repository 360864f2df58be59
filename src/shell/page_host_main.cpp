// The page host: the window process the program starts from page-host/ beside itself.
#include "shell/page_host.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The engine's processes inherit these; a value the user set stays. Each one pays for itself
// on the window's process tree with the Today tab open (bench/shell/measure-desktop).
void tune_engine_processes()
{
    // glibc otherwise raises its mmap threshold after the first large free and from then on
    // keeps large freed buffers in the web process's heap: about 13 MB of it.
    setenv("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=131072", 0);
    // The page's script is small: the interpreter keeps up with it, and the JIT's code and
    // compilers cost the web process 7 to 14 MB more.
    setenv("JSC_useJIT", "false", 0);
    // Without accelerated drawing the DMA-BUF path still builds a GL context and its thread
    // pool in this process; shared-memory frames cost neither.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "this is the window process of ORVEN, started by it only\n");
        return 2;
    }
    tune_engine_processes();
    return shell::run_page_host(std::atoi(argv[1]));
}
