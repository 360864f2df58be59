// The installation's identifier: a random version-4 UUID in lower case.
#pragma once

#include <string>

// 36 characters, 8-4-4-4-12 lower-case hex digits, from the OS random source (fatal
// when it fails).
std::string new_device_id();
