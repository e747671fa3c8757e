#include "game/update_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <ranges>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_output.hpp"
#include "base/text.hpp"
#include "game/install_checkpoint.hpp"
#include "game/locations.hpp"
#include "game/zip_stored_names.hpp"

namespace vb::game {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnsafeName = "Unsicherer Pfad im Update-Archiv blockiert.";
constexpr const char* kDirectoryUnclear =
    "Beschaedigtes ZIP: Das Inhaltsverzeichnis des Archivs ist nicht eindeutig lesbar.";
constexpr std::size_t kCopyBuffer = 256 * 1024;

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileCloser>;

// What a libzip failure means for the player, in German, with libzip's own
// English text after it in parentheses for whoever reports the fault.
std::string zip_failure(zip_error_t* error) {
  const char* sentence = "Das Archiv konnte nicht gelesen werden";
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP: sentence = "Die Datei ist kein ZIP-Archiv"; break;
    case ZIP_ER_INCONS: sentence = "Das Archiv ist in sich widerspruechlich"; break;
    case ZIP_ER_EOF: sentence = "Das Archiv endet vorzeitig"; break;
    case ZIP_ER_MULTIDISK: sentence = "Mehrteilige Archive werden nicht unterstuetzt"; break;
    case ZIP_ER_CRC: sentence = "Die Pruefsumme des Eintrags stimmt nicht"; break;
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: sentence = "Die gepackten Daten des Eintrags sind beschaedigt"; break;
    case ZIP_ER_COMPNOTSUPP: sentence = "Das Packverfahren des Eintrags wird nicht unterstuetzt"; break;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: sentence = "Verschluesselte Eintraege werden nicht unterstuetzt"; break;
    case ZIP_ER_MEMORY: sentence = "Nicht genug Arbeitsspeicher"; break;
    default: break;
  }
  return std::string(sentence) + " (" + zip_error_strerror(error) + ")";
}

std::string zip_failure(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_failure(&error);
  zip_error_fini(&error);
  return text;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Bytes the archive's files take by their declared sizes, each rounded up
// to whole blocks of the file system.
std::uint64_t declared_space(zip_t* archive, std::uint64_t entries, std::uint64_t block) {
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_NAME))
      continue;  // the entry fails on its own when it is reached
    const std::string_view name(st.name);
    if (!name.empty() && is_separator(name.back())) continue;
    const std::uint64_t blocks = st.size / block + (st.size % block != 0);
    total = saturating_add(total, blocks > std::numeric_limits<std::uint64_t>::max() / block
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : blocks * block);
  }
  return total;
}

Status check_free_space(zip_t* archive, std::uint64_t entries, const Path& staging) {
  struct statvfs fsinfo {};
  if (::statvfs(staging.c_str(), &fsinfo) != 0) return {};  // unknown: the writes will tell
  const std::uint64_t block = fsinfo.f_frsize ? fsinfo.f_frsize : 4096;
  const std::uint64_t needed = declared_space(archive, entries, block);
  const std::uint64_t available = static_cast<std::uint64_t>(fsinfo.f_bavail) * block;
  if (needed > available)
    return fail("Entpackfehler: nicht genug freier Speicherplatz (benoetigt " + std::to_string(needed) +
                " Bytes, frei " + std::to_string(available) + " Bytes)");
  return {};
}

// Opens entry `index` as the extraction accepts it: stored or deflated,
// not encrypted.
Result<ZipEntry> open_entry(zip_t* archive, std::uint64_t index, zip_stat_t& st) {
  if (zip_stat_index(archive, index, 0, &st) != 0) return fail(zip_failure(zip_get_error(archive)));
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return fail(zip_failure(ZIP_ER_ENCRNOTSUPP));
  if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
    return fail("Das Packverfahren " + std::to_string(st.comp_method) + " des Eintrags wird nicht unterstuetzt");
  if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) return fail("Dem Eintrag fehlen Name oder Groesse");
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return fail(zip_failure(zip_get_error(archive)));
  return ZipEntry(file);
}

// Whether libzip's name for an entry is the stored one: the stored bytes with
// each NUL as a blank, or the Unicode path field's name up to its first NUL.
bool libzip_reads_as(std::string_view libzip_name, const StoredName& stored) {
  const auto blank = [](char c) { return c == '\0' ? ' ' : c; };
  if (std::ranges::equal(libzip_name, stored.name | std::views::transform(blank))) return true;
  if (!stored.unicode_name) return false;
  const std::string_view unicode = *stored.unicode_name;
  return libzip_name == unicode.substr(0, unicode.find('\0'));
}

// The names unpacked must be the names written. libzip's names have lost
// their NUL bytes, and which of several directories it reads is its own
// choice, so no directory that libzip could take may hold a NUL, and the
// entries libzip reads must be those of one of them, compared name by name
// as the reader reads them. Directories that share records but start at
// different places leave open what the archive holds.
Status check_stored_names(zip_t* archive, std::uint64_t entries, const Path& path) {
  const auto libzip_agrees = [&](std::uint64_t index, const StoredName& stored) {
    if (index >= entries) return false;
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    return name != nullptr && libzip_reads_as(name, stored);
  };
  const StoredDirectories found = stored_directories(path, libzip_agrees);
  if (found.overlapping) return fail(kDirectoryUnclear);
  if (std::ranges::any_of(found.directories, &StoredDirectory::holds_nul)) return fail(kUnsafeName);
  if (std::ranges::none_of(found.directories,
                           [&](const StoredDirectory& d) { return d.entries == entries && d.names_agree; }))
    return fail(kDirectoryUnclear);
  return {};
}

// Copies the entry's unpacked bytes into the file, never more than the
// entry declares.
Status copy_entry(zip_file_t* entry, std::uint64_t declared, OutputFile& out, std::vector<char>& buffer) {
  std::uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) return fail(zip_failure(zip_file_get_error(entry)));
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > declared - written) return fail("Der Eintrag enthaelt mehr Daten als angegeben");
    if (auto ok = out.write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !ok) return ok;
    written += static_cast<std::uint64_t>(n);
  }
  if (written != declared) return fail("Der Eintrag enthaelt weniger Daten als angegeben");
  return {};
}

Status create_folders(const Path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("Ordnerfehler: " + ec.message());
  return {};
}

// Windows runs any ".exe"; here the game's executable needs the execute
// permission, given to those who may read it.
Status make_runnable(const Path& staging) {
  const Path exe = staging / kGameExeName;
  struct stat st {};
  if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const mode_t readers = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  if (::chmod(exe.c_str(), (st.st_mode & 07777) | (readers >> 2)) != 0) return fail("Dateifehler: " + os_error(errno));
  return {};
}

// The trimmed version and a line feed, replacing a file the archive brought.
Status write_version_file(const Path& file, std::string_view version) {
  auto out = OutputFile::create(file);
  if (!out) return fail(out.error());
  if (auto ok = out->write(std::string(text::trim(version)) + "\n"); !ok) return ok;
  return out->close();
}

}  // namespace

std::optional<Path> enclosed_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  Path relative;
  for (auto part : parts) relative /= Path(part);
  return relative;
}

Status extract_update_archive(const Path& archive, const Path& staging, std::string_view version) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(staging, ec))) {
    fs::remove_all(staging, ec);
    if (ec) return fail("Staging-Fehler: " + ec.message());
  }
  if (auto ok = create_folders(staging); !ok) return ok;

  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("ZIP nicht lesbar: " + os_error(errno));
  int zip_error = 0;
  ZipArchive zip(zip_fdopen(fd, ZIP_RDONLY, &zip_error));
  if (!zip) {
    ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
    return fail("Beschaedigtes ZIP: " + zip_failure(zip_error));
  }
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) return fail("Beschaedigtes ZIP: " + zip_failure(zip_get_error(zip.get())));
  const auto entries = static_cast<std::uint64_t>(count);
  if (auto ok = check_stored_names(zip.get(), entries, archive); !ok) return ok;
  if (auto ok = check_free_space(zip.get(), entries, staging); !ok) return ok;

  std::vector<char> buffer(kCopyBuffer);
  for (std::uint64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    auto entry = open_entry(zip.get(), i, st);
    if (!entry) return fail("ZIP-Eintrag fehlerhaft: " + entry.error());
    const std::string_view name(st.name);
    const auto relative = enclosed_path(name);
    if (!relative) return fail(kUnsafeName);
    const Path target = staging / *relative;
    if (!name.empty() && is_separator(name.back())) {
      if (auto ok = create_folders(target); !ok) return ok;
    } else {
      if (auto ok = create_folders(target.parent_path()); !ok) return ok;
      auto out = OutputFile::create(target);
      if (!out) return fail("Dateifehler: " + out.error());
      auto copied = copy_entry(entry->get(), st.size, *out, buffer);
      if (copied) copied = out->close();
      if (!copied) return fail("Entpackfehler: " + copied.error());
    }
    reach(InstallPoint::EntryUnpacked);
  }

  if (auto ok = make_runnable(staging); !ok) return ok;
  if (auto ok = write_version_file(staging / "version.txt", version); !ok)
    return fail("Konnte version.txt nicht schreiben: " + ok.error());
  return {};
}

}  // namespace vb::game
