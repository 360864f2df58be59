// Save and strict load of a full store: 400 days of 40 programs each, about 1 MB.
#include "store/durable_file.h"
#include "store/store_file.h"
#include "store/store_reader.h"
#include "store/store_writer.h"
#include "store/token_protection.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// The cheapest protection that still changes the text; the bench is about the file.
class MarkedProtection final : public TokenProtection {
public:
    virtual std::optional<std::string> protect(std::string_view token) override { return "p:" + std::string(token); }
    virtual bool is_protected(std::string_view stored) const override { return stored.starts_with("p:"); }
    virtual std::optional<std::string> unprotect(std::string_view stored) override { return std::string(stored.substr(2)); }
};

constexpr std::int64_t NOW_MS = 1'740'805'200'000; // 2025-03-01
constexpr int DAYS = 400;
constexpr int PROGRAMS_PER_DAY = 40;

// Keys as long as real executables' names tend to be.
std::string program_key(int n)
{
    return "VendorSuite.ProgramWithName-" + std::to_string(n);
}

Data big_record()
{
    Data data;
    std::int64_t const today = NOW_MS / 1000 / 86'400;
    for (int d = 0; d < DAYS; ++d) {
        std::int64_t const z = today - d + 719'468;
        // Civil date from days (proleptic Gregorian), enough for the keys.
        std::int64_t const era = z / 146'097, doe = z - era * 146'097;
        std::int64_t const yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
        std::int64_t const doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
        int const day = int(doy - (153 * mp + 2) / 5 + 1), month = int(mp < 10 ? mp + 3 : mp - 9);
        int const year = int(yoe + era * 400 + (month <= 2));
        char key[16];
        std::snprintf(key, sizeof key, "%04d-%02d-%02d", year, month, day);
        Day& entry = data.days[key];
        for (int p = 0; p < PROGRAMS_PER_DAY; ++p)
            entry.apps[program_key((d * 7 + p) % 160)] = 60u + unsigned(p * 37 + d);
        for (std::uint8_t h = 7; h < 23; ++h)
            entry.hours[h] = { 1200u + h, 600u + d, 300u };
        entry.switches = 180;
        entry.breaks = 6;
        entry.deepMax = 3600;
        entry.deepCur = 120;
        entry.first = (today - d) * 86'400 + 3600;
        entry.last = entry.first + 50'000;
        entry.away = 1800;
        entry.back = entry.last - 600;
        if (d % 4 == 0)
            entry.restored = Restored { 3600, 1200, 600, 40, 3, 1800, { { 9, { 1800, 0, 0 } }, { 14, { 1800, 1200, 600 } } } };
    }
    for (int p = 0; p < 160; ++p)
        data.names[program_key(p)] = "Program number " + std::to_string(p) + " — ตัวอย่าง";
    data.overrides = { { program_key(1), "work" }, { program_key(2), "play" } };
    data.device_id = "0f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b";
    data.session = Session { std::string(900, 'a'), std::string(40, 'r'), NOW_MS, { "user-id", "someone@example.com" } };
    data.games = { program_key(2), program_key(9) };
    return data;
}

// Beside the build, on the disk the store would be on (never /tmp, which may be memory),
// and removed when the run ends.
class BenchFolder {
public:
    BenchFolder()
        : m_path(std::filesystem::current_path() / "bench-store-files")
    {
        std::filesystem::create_directories(m_path);
    }
    ~BenchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::filesystem::path const& bench_folder()
{
    static BenchFolder folder;
    return folder.path();
}

void BM_serialize(benchmark::State& state)
{
    MarkedProtection protection;
    auto const data = big_record();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = write_store(data, protection);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_serialize)->Unit(benchmark::kMillisecond);

// Serialize and write through the temporary file and the rename, without the two flushes.
void BM_save_without_flush(benchmark::State& state)
{
    MarkedProtection protection;
    auto data = big_record();
    auto const store = bench_folder() / "orven.json";
    for (auto _ : state) {
        prune_days(data, NOW_MS / 1000);
        auto const text = write_store(data, protection);
        if (!replace_file(store, store_temp_path(store), text, Flush::skip))
            throw std::runtime_error("write failed");
    }
}
BENCHMARK(BM_save_without_flush)->Unit(benchmark::kMillisecond);

// The real save: everything above plus the flush of the file and of the folder.
void BM_save_data(benchmark::State& state)
{
    MarkedProtection protection;
    auto data = big_record();
    auto const store = bench_folder() / "orven.json";
    for (auto _ : state) {
        if (!save_data(data, store, protection, NOW_MS))
            throw std::runtime_error("save failed");
    }
}
BENCHMARK(BM_save_data)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_read_store(benchmark::State& state)
{
    MarkedProtection protection;
    auto const text = write_store(big_record(), protection);
    for (auto _ : state) {
        auto data = read_store(text, protection);
        if (!data)
            throw std::runtime_error(data.error().text);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_read_store)->Unit(benchmark::kMillisecond);

// Read the file and parse it strictly, as start-up does.
void BM_load_data(benchmark::State& state)
{
    MarkedProtection protection;
    auto data = big_record();
    auto const store = bench_folder() / "orven.json";
    if (!save_data(data, store, protection, NOW_MS))
        throw std::runtime_error("save failed");
    for (auto _ : state) {
        auto loaded = load_data(store, protection, NOW_MS);
        if (loaded.days.size() != DAYS)
            throw std::runtime_error("store was set aside");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_load_data)->Unit(benchmark::kMillisecond);

}
