// The strict reader of the store file: one JSON value, checked against every reading rule
// of the record, or an error and nothing of the file.
#pragma once

#include "base/result.h"
#include "day/day.h"

#include <string_view>

class TokenProtection;

// The record of the store file's bytes. A token in plain form is taken as it is; one in the
// protected form that cannot be undone leaves the session out and keeps everything else.
Result<Data> read_store(std::string_view bytes, TokenProtection& protection);
