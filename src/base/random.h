// The operating system's random source.
#pragma once

#include <cstdint>
#include <span>

// Fills the bytes from the OS random source; a failure ends the process.
void random_bytes(std::span<std::uint8_t> out);
