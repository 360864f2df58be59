// The five desktop queries the sampler learns everything through. Each backend (X11 on
// Linux, Win32 in the mingw build) defines `make_platform`. No query reports an error:
// a failure gives nothing, and 0 for the idle time. All run on the sampler thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct ForegroundProcess {
    std::uint64_t window = 0; // the backend's window handle, for `other_process_child`
    std::uint32_t pid = 0;    // never 0
};

class Platform {
public:
    virtual ~Platform() = default;

    // The window in front and the process that owns it.
    virtual std::optional<ForegroundProcess> foreground_process() = 0;
    // The full image path of a process, as valid UTF-8.
    virtual std::optional<std::string> process_exe_path(std::uint32_t pid) = 0;
    // The first child window of `window` owned by a process other than `owner_pid`.
    virtual std::optional<std::uint32_t> other_process_child(std::uint64_t window, std::uint32_t owner_pid) = 0;
    // The executable's description, trimmed, at most 60 characters, never empty.
    virtual std::optional<std::string> file_description(std::string const& image_path) = 0;
    // Whole seconds since the last keyboard or mouse input.
    virtual std::uint64_t idle_seconds() = 0;
};

// The platform of the machine the program was built for.
std::unique_ptr<Platform> make_platform();
