#pragma once
// Debian's midicsv as an independent MIDI file reader for tests (under wine too, where the Windows tests start the
// Linux program): runs it and reads its records back into events as a MIDI file holds them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing::midicsv {

// One line of midicsv's output. Quoted text fields come back as their raw bytes.
struct Record {
  int track = 0;  // MTrk counted from 1; 0 for the file's header and end
  std::uint64_t tick = 0;
  std::string type;  // "Header", "Note_on_c", "Marker_t", ...
  std::vector<std::string> fields;
};

struct Csv {
  int format = 0;
  int tracks = 0;
  int division = 0;
  std::vector<Record> records;
};

// True when midicsv is installed.
bool available();

// midicsv's output for a file, or nothing when it fails.
std::optional<std::string> run(const std::filesystem::path& file);

Csv parse(const std::string& text);

// An event of an MTrk: status 0x80-0xEF (channel message), 0xF0 or 0xF7 (SysEx, data = payload), or
// 0xFF (meta event of meta_type, data = payload).
struct Event {
  int track = 0;
  std::uint64_t tick = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint8_t meta_type = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const Event&) const = default;
};

// The event of a record, End_track included as meta 0x2F; nothing for Header, Start_track and End_of_file.
std::optional<Event> event(const Record& record);

// Every event of the file in midicsv's order.
std::vector<Event> events(const Csv& csv);

}  // namespace kelvane::testing::midicsv
