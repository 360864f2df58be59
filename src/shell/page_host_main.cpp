// The page host: the window process the program starts from page-host/ beside itself.
#include "shell/page_host.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "this is the window process of ORVEN, started by it only\n");
        return 2;
    }
    return shell::run_page_host(std::atoi(argv[1]));
}
