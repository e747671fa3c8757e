// The name check of an update archive against archives whose tails hold
// 3,270 end records (as many as the 64 KiB that zip readers search):
//   - all naming one long directory, each with another size (434 KB and
//     1.1 MB archives);
//   - before the real one, empty directories at the file's start that each
//     take nearly the whole file (16 MB and 64 MB archives).
// For each: the time libzip needs to open the archive, the time of the whole
// unpacking (libzip, the name check, the files), the bytes the name reader
// reads and the peak resident memory (VmHWM) of a fresh process doing it
// (this program, started again with --measure).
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

struct Archive {
  const char* name;
  int files;              // one-byte stored files, each a record of the directory
  std::size_t padding;    // bytes of a stored entry of zeros
  bool empty_end_records;  // else resized ones
};

constexpr Archive kArchives[] = {
    {"434KB-resized", 3500, 0, false},
    {"1.1MB-resized", 10000, 0, false},
    {"16MB-empty", 10, 16u << 20, true},
    {"64MB-empty", 10, 64u << 20, true},
};

std::string build(const Archive& a) {
  std::vector<vb::test::ZipItem> items;
  for (int i = 0; i < a.files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "crowd/%05d.txt", i);
    items.push_back({name, "x", false});
  }
  if (a.padding) items.push_back({"padding.bin", std::string(a.padding, '\0'), false});
  const std::string zip = vb::test::make_zip(items);
  return a.empty_end_records ? vb::test::zip_with_empty_end_records(zip) : vb::test::zip_with_resized_end_records(zip);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// In the child: measure and print one line.
int measure(const fs::path& archive, const fs::path& staging) {
  const auto open_start = Clock::now();
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  const double open_s = seconds_since(open_start);
  if (zip) zip_discard(zip);

  const auto unpack_start = Clock::now();
  const auto unpacked = vb::game::extract_update_archive(archive, staging, "1.0");
  const double unpack_s = seconds_since(unpack_start);
  const long peak = peak_kib();

  const auto reader_start = Clock::now();
  const auto found = vb::game::stored_directories(archive);
  const double reader_s = seconds_since(reader_start);
  std::printf("%-14s %9.1f KB  libzip open %7.3f s  unpack %7.3f s (%s)  reader %7.3f s, %9.1f KB read  peak %7.1f MiB\n",
              archive.stem().c_str(), fs::file_size(archive) / 1000.0, open_s, unpack_s,
              unpacked ? "ok" : unpacked.error().c_str(), reader_s, found.bytes_read / 1000.0, peak / 1024.0);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) return measure(argv[2], argv[3]);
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
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string staging = dir / "staging";
      ::execl("/proc/self/exe", argv[0], "--measure", archive.c_str(), staging.c_str(), nullptr);
      std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%-14s the measuring child failed\n", a.name);
    fs::remove(archive);
  }
  fs::remove_all(dir);
  return 0;
}
