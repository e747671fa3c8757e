/*
 * Builds zip archives as byte strings or files, either through libzip or by writing the
 * little-endian header fields directly. The patch and add functions find an entry by taking the
 * directory offset from the last end record and walking the central records, then edit the bytes
 * in place. The end-record helpers cut off an archive's end record and append many overlapping
 * ones; the zip64 helper appends a directory whose stated size overruns the file.
 */
#include "zip_builder.hpp"

#include <zip.h>

#include <cstdio>
#include <stdexcept>
#include <tuple>

namespace vb::test {

namespace {

void add_items(zip_t* archive, const std::vector<ZipItem>& items) {
  for (const auto& item : items) {
    // The source borrows the item's bytes (freep 0), so the items must outlive zip_close, which
    // reads them.
    zip_source_t* source = zip_source_buffer(archive, item.content.data(), item.content.size(), 0);
    if (source == nullptr) throw std::runtime_error(zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // After a failed add, libzip leaves the source for the caller to free.
      zip_source_free(source);
      throw std::runtime_error(zip_strerror(archive));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, i, item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    // Zip keeps the Unix mode in the upper 16 bits of the external attributes.
    if (item.unix_mode) zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, *item.unix_mode << 16);
  }
}

// Little-endian, as zip fields are; throws instead of reading past the end.
std::uint32_t read_u(const std::string& zip, std::size_t pos, int bytes) {
  if (pos + bytes > zip.size()) throw std::runtime_error("zip header beyond the end");
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(zip[pos + i]);
  return v;
}

// No bounds check: pos + bytes must lie inside zip.
void write_u(std::string& zip, std::size_t pos, int bytes, std::uint32_t v) {
  for (int i = 0; i < bytes; ++i) zip[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    // The reflected CRC-32 of zip, one bit at a time; the mask is all ones when the low bit is set
    // and zero otherwise.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The bytes of the central record at `at`.
std::size_t central_record_size(const std::string& zip, std::size_t at) {
  // 46 fixed bytes plus the name, extra field and comment lengths stored at 28, 30 and 32.
  return 46 + read_u(zip, at + 28, 2) + read_u(zip, at + 30, 2) + read_u(zip, at + 32, 2);
}

// Positions of the entry's local and central header.
std::pair<std::size_t, std::size_t> headers_of(const std::string& zip, std::size_t entry) {
  // rfind finds the last end record, so after a train this follows the final one.
  const std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
  std::size_t central = read_u(zip, eocd + 16, 4);
  for (std::size_t i = 0; i < entry; ++i) central += central_record_size(zip, central);
  if (read_u(zip, central, 4) != 0x02014b50) throw std::runtime_error("no such entry");
  // The local header's offset sits at byte 42 of the central record.
  return {read_u(zip, central + 42, 4), central};
}

}  // namespace

std::string make_zip(const std::vector<ZipItem>& items) {
  zip_error_t error;
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source failed");
  // Keeps the buffer source alive through zip_close, which would otherwise free it with the
  // archive, so the written bytes can be read back.
  zip_source_keep(buffer);
  add_items(archive, items);
  if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));

  std::string bytes;
  if (zip_source_open(buffer) != 0) throw std::runtime_error("cannot read the archive back");
  char chunk[64 * 1024];
  for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::string make_plain_zip(const std::vector<ZipItem>& items) {
  std::string out, directory;
  for (const auto& item : items) {
    std::string local("PK\x03\x04", 4), central("PK\x01\x02", 4);
    // Zero-filled, so method (stored), flags and the extra and comment lengths stay 0.
    local.resize(30, '\0');
    central.resize(46, '\0');
    write_u(local, 4, 2, 10);  // needed to extract: 1.0
    write_u(central, 4, 2, 10);
    write_u(central, 6, 2, 10);
    write_u(local, 12, 2, 0x21);  // 1 January 1980
    write_u(central, 14, 2, 0x21);
    const auto crc = crc32(item.content);
    const auto size = static_cast<std::uint32_t>(item.content.size());
    const auto name_length = static_cast<std::uint32_t>(item.name.size());
    // The central record has an extra version field, so the same values sit two bytes further on:
    // CRC at 14/16, sizes at 18, 22 / 20, 24, name length at 26/28. Both sizes match, as entries
    // are stored.
    for (auto [header, at] : {std::pair{&local, 14}, std::pair{&central, 16}}) {
      write_u(*header, at, 4, crc);
      write_u(*header, at + 4, 4, size);
      write_u(*header, at + 8, 4, size);
      write_u(*header, at + 12, 2, name_length);
    }
    // Each central record points at its local header, which starts at the bytes written so far.
    write_u(central, 42, 4, static_cast<std::uint32_t>(out.size()));
    out += local + item.name + item.content;
    directory += central + item.name;
  }
  const std::size_t offset = out.size();
  // For example 70,000 items give 70,000 % 65,536 = 4,464 in the end record.
  return out + directory + zip_end_record(items.size() % 0x10000, offset, directory.size());
}

std::string crowded_zip(std::vector<ZipItem> items) {
  for (int i = 0; i < 400; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "crowd/%04d.txt", i);
    // Names run from crowd/0000.txt to crowd/0399.txt, each stored with one byte.
    items.push_back({name, "x", false});
  }
  items.push_back({"padding.bin", std::string(2 << 20, '\0'), false});
  return make_zip(items);
}

Status write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) return fail("cannot create " + path.string());
  try {
    add_items(archive, items);
  } catch (const std::exception& e) {
    // zip_discard frees the archive without writing it, after a failed add or a failed close.
    zip_discard(archive);
    return fail(e.what());
  }
  if (zip_close(archive) != 0) {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    return fail(text);
  }
  return {};
}

void patch_zip_entry(std::string& zip, std::size_t entry, ZipField field, std::uint32_t value) {
  struct Place {
    std::size_t local, central;  // offsets in the two headers
    int bytes;
  };
  // Indexed by the enum's value, so this order must match ZipField's. Central offsets are two
  // higher because of the central record's version-made-by field.
  static constexpr Place kPlaces[] = {
      {6, 8, 2},    // Flags
      {8, 10, 2},   // Method
      {14, 16, 4},  // Crc
      {22, 24, 4},  // UncompressedSize
  };
  const Place place = kPlaces[static_cast<int>(field)];
  const auto [local, central] = headers_of(zip, entry);
  write_u(zip, local + place.local, place.bytes, value);
  write_u(zip, central + place.central, place.bytes, value);
}

void patch_zip_name(std::string& zip, std::size_t entry, std::size_t index, char byte) {
  const auto [local, central] = headers_of(zip, entry);
  // at() throws past the string's end; nothing checks index against the name's length.
  zip.at(local + 30 + index) = byte;
  zip.at(central + 46 + index) = byte;
}

void add_unicode_path_field(std::string& zip, std::size_t entry, std::string_view name) {
  const auto central = headers_of(zip, entry).second;
  const std::size_t name_length = read_u(zip, central + 28, 2);
  const std::size_t extra_length = read_u(zip, central + 30, 2);
  // Tag, data size, a version byte and the stored name's CRC-32, then the new name: for a 5-byte
  // name the field is 14 bytes and its size field says 10.
  std::string field(9, '\0');
  write_u(field, 0, 2, 0x7075);
  write_u(field, 2, 2, static_cast<std::uint32_t>(5 + name.size()));
  field[4] = 1;  // version
  write_u(field, 5, 4, crc32(std::string_view(zip).substr(central + 46, name_length)));  // of the stored name
  field += name;
  // Inserted after the entry's existing extra field; the local headers lie before the directory,
  // so their offsets stay right.
  zip.insert(central + 46 + name_length + extra_length, field);
  write_u(zip, central + 30, 2, static_cast<std::uint32_t>(extra_length + field.size()));
  // Read again after the insert, since the end record has moved by the field's length; only its
  // directory size changes.
  const ZipDirectory dir = zip_directory(zip);
  write_u(zip, dir.end_record + 12, 4, static_cast<std::uint32_t>(dir.size + field.size()));
}

ZipDirectory zip_directory(const std::string& zip) {
  const std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
  // Offset at byte 16, size at byte 12 of the end record.
  return {read_u(zip, eocd + 16, 4), read_u(zip, eocd + 12, 4), eocd};
}

std::string zip_end_record(std::size_t entries, std::size_t offset, std::size_t size, std::size_t comment_length) {
  std::string end("PK\x05\x06", 4);
  end.resize(22, '\0');
  write_u(end, 8, 2, static_cast<std::uint32_t>(entries));
  write_u(end, 10, 2, static_cast<std::uint32_t>(entries));
  write_u(end, 12, 4, static_cast<std::uint32_t>(size));
  write_u(end, 16, 4, static_cast<std::uint32_t>(offset));
  write_u(end, 20, 2, static_cast<std::uint32_t>(comment_length));
  return end;
}

std::string zip_end_record_train(const std::vector<ZipEndFields>& records) {
  std::string train;
  for (const auto& r : records) train += zip_end_record(r.entries, r.offset, r.size).substr(0, 20);
  // Three records take 3 × 20 + 2 = 62 bytes; the two zero bytes are the last record's comment
  // length.
  if (!records.empty()) train.append(2, '\0');
  return train;
}

namespace {

// The archive up to its end record, its directory, and the count of entries.
std::tuple<std::string, ZipDirectory, std::size_t> without_end_record(const std::string& zip) {
  const ZipDirectory dir = zip_directory(zip);
  // The count comes from byte 10, the total of entries.
  return {zip.substr(0, dir.end_record), dir, read_u(zip, dir.end_record + 10, 2)};
}

}  // namespace

std::string zip_with_resized_end_records(const std::string& zip, std::size_t count) {
  const auto [head, dir, entries] = without_end_record(zip);
  std::vector<ZipEndFields> records;
  // Counting down, so the last record, the one readers meet first from the end, has the true size:
  // for count 3 the sizes are size + 2, size + 1, size.
  for (std::size_t i = count; i-- > 0;) records.push_back({entries, dir.offset, dir.size + i});
  return head + zip_end_record_train(records);
}

std::string zip_with_empty_end_records(const std::string& zip, std::size_t count) {
  const auto [head, dir, entries] = without_end_record(zip);
  std::vector<ZipEndFields> records;
  // Zero entries at offset 0, with sizes head.size(), head.size() − 1 and so on.
  for (std::size_t i = 0; i + 1 < count; ++i) records.push_back({0, 0, head.size() - i});
  records.push_back({entries, dir.offset, dir.size});
  return head + zip_end_record_train(records);
}

std::string zip_with_end_records_at_each_entry(const std::string& zip) {
  const auto [head, dir, entries] = without_end_record(zip);
  std::vector<ZipEndFields> records;
  for (std::size_t i = 1, at = dir.offset; i < entries; ++i) {
    at += central_record_size(zip, at);
    // For 3 entries: {2, second record, rest of the directory}, {1, third record, its size}, then
    // the real {3, offset, size}.
    records.push_back({entries - i, at, dir.offset + dir.size - at});
  }
  records.push_back({entries, dir.offset, dir.size});
  return head + zip_end_record_train(records);
}

std::string zip64_end_records(std::size_t at, std::size_t entries, std::size_t offset, std::size_t size) {
  const auto put64 = [](std::string& out, std::size_t pos, std::uint64_t v) {
    write_u(out, pos, 4, static_cast<std::uint32_t>(v));
    write_u(out, pos + 4, 4, static_cast<std::uint32_t>(v >> 32));
  };
  std::string end64("PK\x06\x06", 4);
  end64.resize(56, '\0');
  // 44 is the record's 56 bytes less its 4-byte signature and this 8-byte field. Entries follow at
  // 24 and 32, size at 40, offset at 48.
  put64(end64, 4, 44);       // the record's size after this field
  write_u(end64, 12, 2, 45);  // made by, needed to extract: 4.5
  write_u(end64, 14, 2, 45);
  put64(end64, 24, entries);
  put64(end64, 32, entries);
  put64(end64, 40, size);
  put64(end64, 48, offset);
  std::string locator("PK\x06\x07", 4);
  locator.resize(20, '\0');
  put64(locator, 8, at);
  write_u(locator, 16, 4, 1);  // disks in all
  return end64 + locator;
}

std::string zip_with_runaway_zip64_directory(const std::string& zip, std::size_t records) {
  const auto [head, dir, entries] = without_end_record(zip);
  std::string empty_record("PK\x01\x02", 4);
  empty_record.resize(46, '\0');
  std::string out = head;
  out.reserve(head.size() + records * empty_record.size() + 76 + 2 * 22);
  const std::size_t first = out.size();
  for (std::size_t i = 0; i < records; ++i) out += empty_record;
  // 76 is the zip64 record (56) and its locator (20), then two 22-byte end records, so file_size −
  // first reaches the file's last byte.
  const std::size_t file_size = out.size() + 76 + 22 + 22;
  out += zip64_end_records(out.size(), records, first, file_size - first);
  // Its comment length of 22 makes the final end record its comment.
  out += zip_end_record(entries, dir.offset, dir.size, 22);
  out += zip_end_record(entries, dir.offset, dir.size);
  return out;
}

}  // namespace vb::test
