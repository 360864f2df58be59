// Reading the body of a backend answer: the JSON value of a success, the error text of a failure.
#pragma once

#include "cloud/backend_client.h"

#include <optional>
#include <string>
#include <string_view>

// The JSON value of an answer body read as text (invalid UTF-8 as U+FFFD): none when it is
// not one JSON value (or is JSON nested past the limit).
std::optional<Json> read_answer_json(std::string_view body);

// The error text of a failed answer, its body read as text as above: the backend's own
// message, else "HTTP <status>".
std::string answer_error_text(long status, std::string_view body);
