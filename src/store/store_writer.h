// The store file's byte form of `Data`: compact JSON, fields in declaration order.
#pragma once

#include "day/day.h"

#include <string>

class TokenProtection;

// The whole record as the store file holds it. The session's tokens go in protected; when
// either cannot be protected the session is written as null (it stays in memory), so a
// token never reaches the file in plain text.
std::string write_store(Data const& data, TokenProtection& protection);
