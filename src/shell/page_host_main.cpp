// orven-page: the window process the program starts beside itself.
#include "shell/page_host.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "orven-page: started by ORVEN only\n");
        return 2;
    }
    return shell::run_page_host(std::atoi(argv[1]));
}
