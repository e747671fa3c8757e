// The name check of an update archive against hostile and unusual archives:
//   - tails of 3,270 end records (as many as the 64 KiB that zip readers
//     search), all naming one long directory, each with another size (434 KB
//     and 1.1 MB archives), or before the real one, empty directories at the
//     file's start that each take nearly the whole file (16 MB, 64 MB);
//   - one honest entry, then millions of empty central records that a zip64
//     end record names with a size running past the record itself, which
//     libzip drops at once (64 MB and 256 MB);
//   - 70,000 entries from a packer without zip64: the end record holds their
//     count modulo 65,536.
// For each, three fresh processes (this program, started again with
// --measure): libzip's open alone, the name reader alone (and the bytes it
// reads), the whole unpacking (libzip, the name check, the files); each one's
// time, peak resident memory (VmHWM) and what it still holds afterwards
// beyond what it held before (VmRSS).
//
//   zip_names_bench [--only NAME]
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/update_archive.hpp"
#include "game/zip_stored_names.hpp"
#include "support/zip_builder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Shape { ResizedEndRecords, EmptyEndRecords, RunawayZip64, WrappedCount };

struct Archive {
  const char* name;
  Shape shape;
  std::size_t files;    // one-byte stored files, each a record of the directory
  std::size_t padding;  // bytes of a stored entry of zeros
  std::size_t runaway;  // empty central records after the archive
};

constexpr Archive kArchives[] = {
    {"434KB-resized", Shape::ResizedEndRecords, 3500, 0, 0},
    {"1.1MB-resized", Shape::ResizedEndRecords, 10000, 0, 0},
    {"16MB-empty", Shape::EmptyEndRecords, 10, 16u << 20, 0},
    {"64MB-empty", Shape::EmptyEndRecords, 10, 64u << 20, 0},
    {"64MB-runaway", Shape::RunawayZip64, 1, 0, (64u << 20) / 46},
    {"256MB-runaway", Shape::RunawayZip64, 1, 0, (256u << 20) / 46},
    {"70000-entries", Shape::WrappedCount, 70000, 0, 0},
};

std::string build(const Archive& a) {
  std::vector<vb::test::ZipItem> items;
  for (std::size_t i = 0; i < a.files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "crowd/%05zu.txt", i);
    items.push_back({name, "x", false});
  }
  if (a.padding) items.push_back({"padding.bin", std::string(a.padding, '\0'), false});
  if (a.shape == Shape::WrappedCount) return vb::test::make_plain_zip(items);
  const std::string zip = vb::test::make_zip(items);
  switch (a.shape) {
    case Shape::ResizedEndRecords: return vb::test::zip_with_resized_end_records(zip);
    case Shape::EmptyEndRecords: return vb::test::zip_with_empty_end_records(zip);
    case Shape::RunawayZip64: return vb::test::zip_with_runaway_zip64_directory(zip, a.runaway);
    case Shape::WrappedCount: break;
  }
  return zip;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A field of /proc/self/status ("VmHWM:", "VmRSS:") in MiB.
double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10) / 1024.0;
  return -1;
}

// In the child: one measurement, printed as one part of the archive's line.
int measure(std::string_view what, const fs::path& archive, const fs::path& staging) {
  const double rss_before = status_mib("VmRSS:");
  const auto start = Clock::now();
  std::string outcome;
  if (what == "open") {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    outcome = zip ? std::to_string(zip_get_num_entries(zip, 0)) + " entries" : "error " + std::to_string(error);
    if (zip) zip_discard(zip);
  } else if (what == "reader") {
    const auto found = vb::game::stored_directories(archive);
    char read[48];
    std::snprintf(read, sizeof read, "%.1f KB read", found.bytes_read / 1000.0);
    outcome = read;
  } else {
    const auto unpacked = vb::game::extract_update_archive(archive, staging, "1.0");
    outcome = unpacked ? "ok" : unpacked.error();
  }
  const double seconds = seconds_since(start);
  std::printf("  %-6s %8.3f s  peak %7.1f MiB, after %7.1f MiB  %s\n", std::string(what).c_str(), seconds,
              status_mib("VmHWM:"), status_mib("VmRSS:") - rss_before, outcome.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--measure") == 0) return measure(argv[2], argv[3], argv[4]);
  const char* only = argc >= 3 && std::strcmp(argv[1], "--only") == 0 ? argv[2] : nullptr;
  const fs::path dir = fs::temp_directory_path() / ("zip_names_bench." + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& a : kArchives) {
    if (only && std::strcmp(only, a.name) != 0) continue;
    const fs::path archive = dir / (std::string(a.name) + ".zip");
    {
      const std::string bytes = build(a);
      std::ofstream(archive, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::printf("%s, %.1f KB\n", a.name, fs::file_size(archive) / 1000.0);
    std::fflush(stdout);
    for (const char* what : {"open", "reader", "unpack"}) {
      const std::string staging = dir / "staging";
      const pid_t child = ::fork();
      if (child == 0) {
        ::execl("/proc/self/exe", argv[0], "--measure", what, archive.c_str(), staging.c_str(), nullptr);
        std::_Exit(127);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  %-6s the measuring child failed\n", what);
      fs::remove_all(staging);
    }
    fs::remove(archive);
  }
  fs::remove_all(dir);
  return 0;
}
