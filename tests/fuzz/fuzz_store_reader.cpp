// The strict store reader on any bytes; whatever it reads must write and read back as the
// same record, and write again to the very same bytes, or a restart would change the
// user's record.
#include "store/store_reader.h"
#include "store/store_writer.h"
#include "support/test_token_protection.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    TestTokenProtection protection;
    auto const read = read_store(std::string_view(reinterpret_cast<char const*>(data), size), protection);
    if (!read)
        return 0;
    auto const written = write_store(*read, protection);
    auto const read_back = read_store(written, protection);
    if (!read_back) {
        std::fprintf(stderr, "the written record does not read back: %s\n%s\n", read_back.error().text.c_str(),
            written.c_str());
        std::abort();
    }
    if (*read_back != *read) {
        std::fprintf(stderr, "the record read back differs from the one written:\n%s\n", written.c_str());
        std::abort();
    }
    auto const written_again = write_store(*read_back, protection);
    if (written_again != written) {
        std::fprintf(stderr, "the record changed on its way through the file:\n%s\n%s\n", written.c_str(),
            written_again.c_str());
        std::abort();
    }
    return 0;
}
