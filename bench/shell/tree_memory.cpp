// Memory of a process tree, per process: the kernel's RSS and PSS, and a PSS counted
// within the tree only. The kernel's PSS splits a shared page among every process that maps
// it, so another program using the same libraries makes ours look smaller; the tree's own
// figure splits a page only among the given processes, so runs compare whatever else the
// machine runs. It needs the page frame numbers of /proc/<pid>/pagemap (root, or
// CAP_SYS_ADMIN); without them it prints "-" for the tree's figures.
//
// usage: tree_memory <pid>...
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::uint64_t PAGE_PRESENT = 1ull << 63;
constexpr std::uint64_t PFN_MASK = (1ull << 55) - 1;

struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct Process {
    int pid = 0;
    std::string name;
    long rss_kb = 0;
    long pss_kb = 0;
    std::unordered_set<std::uint64_t> frames;
};

long rollup_field(int pid, std::string const& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field + ":"))
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return 0;
}

std::string process_name(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "?" : name;
}

// Only mappings with resident pages: the engine reserves tens of gigabytes it never touches.
std::vector<Range> resident_ranges(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<Range> ranges;
    std::string line;
    Range current;
    while (std::getline(in, line)) {
        auto dash = line.find('-');
        auto space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space
            && line.find_first_not_of("0123456789abcdef") == dash) {
            current.begin = std::stoull(line.substr(0, dash), nullptr, 16);
            current.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        } else if (line.starts_with("Rss:") && std::strtol(line.c_str() + 4, nullptr, 10) > 0) {
            ranges.push_back(current);
        }
    }
    return ranges;
}

// False when the kernel hides frame numbers from this user.
bool read_frames(Process& process)
{
    int fd = ::open(("/proc/" + std::to_string(process.pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    long const page = ::sysconf(_SC_PAGESIZE);
    bool seen_frame = false;
    std::vector<std::uint64_t> entries;
    for (auto const& range : resident_ranges(process.pid)) {
        auto count = (range.end - range.begin) / page;
        entries.resize(count);
        auto bytes = ::pread(fd, entries.data(), count * sizeof(std::uint64_t), off_t(range.begin / page * sizeof(std::uint64_t)));
        if (bytes < 0)
            continue;
        for (std::size_t i = 0; i < std::size_t(bytes) / sizeof(std::uint64_t); ++i) {
            if (!(entries[i] & PAGE_PRESENT))
                continue;
            auto frame = entries[i] & PFN_MASK;
            if (frame == 0)
                continue;
            seen_frame = true;
            process.frames.insert(frame);
        }
    }
    ::close(fd);
    return seen_frame;
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tree_memory <pid>...\n");
        return 2;
    }
    std::vector<Process> processes;
    bool frames = true;
    for (int i = 1; i < argc; ++i) {
        Process process;
        process.pid = std::atoi(argv[i]);
        process.name = process_name(process.pid);
        process.rss_kb = rollup_field(process.pid, "Rss");
        process.pss_kb = rollup_field(process.pid, "Pss");
        frames = read_frames(process) && frames;
        processes.push_back(std::move(process));
    }

    std::unordered_map<std::uint64_t, int> sharers;
    for (auto const& process : processes)
        for (auto frame : process.frames)
            ++sharers[frame];
    long const page_kb = ::sysconf(_SC_PAGESIZE) / 1024;

    long rss = 0, pss = 0;
    double tree = 0;
    std::printf("%-8s %-18s %10s %10s %10s\n", "pid", "process", "RSS kB", "PSS kB", "tree kB");
    for (auto const& process : processes) {
        double own = 0;
        for (auto frame : process.frames)
            own += double(page_kb) / sharers[frame];
        rss += process.rss_kb;
        pss += process.pss_kb;
        tree += own;
        std::printf("%-8d %-18s %10ld %10ld ", process.pid, process.name.c_str(), process.rss_kb, process.pss_kb);
        if (frames)
            std::printf("%10.0f\n", own);
        else
            std::printf("%10s\n", "-");
    }
    std::printf("%-8s %-18s %10ld %10ld ", "total", std::to_string(processes.size()).c_str(), rss, pss);
    if (frames)
        std::printf("%10.0f\n", tree);
    else
        std::printf("%10s\n", "-");
    return 0;
}
