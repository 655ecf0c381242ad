/*
 * Runs midicsv on a MIDI file and turns its text into events that tests can compare. run() yields
 * the raw text, parse() splits it into records, and events() maps each record through event(),
 * dropping those that have no counterpart in a track. Only available() and run() differ by
 * platform: Windows goes through functions that wine exports, elsewhere a child process is read
 * through a pipe. Fields stay strings until event() needs numbers.
 */
#include "tests/support/midicsv.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include "platform/child_process.h"
#endif

namespace kelvane::testing::midicsv {

namespace {

using u8 = std::uint8_t;

bool octal(const std::string& digits) {
  return std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '7'; });
}

// A quoted field from its opening quote: "" is a quote, \\ a backslash, \ooo an octal byte.
std::string unquote(const std::string& line, std::size_t& pos) {
  std::string out;
  // Starts past the opening quote. On return pos is just after the closing quote, or at the end of
  // the line if there is none.
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      if (pos + 1 < line.size() && line[pos + 1] == '"') {
        out += '"';
        ++pos;
        continue;
      }
      ++pos;
      break;
    }
    // Both backslashes are consumed together, so in \\101 the digits stay text instead of becoming
    // the byte 0x41.
    if (c == '\\' && pos + 1 < line.size() && line[pos + 1] == '\\') {
      out += '\\';
      ++pos;
    } else if (c == '\\' && pos + 3 < line.size() && octal(line.substr(pos + 1, 3))) {
      // \351 is 3*64 + 5*8 + 1 = 233, the byte 0xE9.
      out += char(std::stoi(line.substr(pos + 1, 3), nullptr, 8));
      pos += 3;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  // The <= lets a line that ends in a comma yield a last empty field. An empty line yields one
  // empty field.
  while (pos <= line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::string field;
    if (pos < line.size() && line[pos] == '"') {
      field = unquote(line, pos);
    } else {
      const std::size_t comma = line.find(',', pos);
      field = line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      pos = comma == std::string::npos ? line.size() : comma;
    }
    fields.push_back(field);
    // Searched from after the field, so commas inside a quoted text do not split it.
    const std::size_t comma = line.find(',', pos);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return fields;
}

// A field that is absent reads as 0, but one that is present and not a number makes stoi throw.
int number(const std::vector<std::string>& fields, std::size_t i) { return i < fields.size() ? std::stoi(fields[i]) : 0; }

std::vector<u8> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Length, then that many numbers.
std::vector<u8> counted(const std::vector<std::string>& fields, std::size_t from) {
  std::vector<u8> out;
  // The fields 3, 10, 20, 30 give the bytes 10, 20, 30. If the length promises more than the
  // record holds, the rest are zeros.
  const int length = number(fields, from);
  for (int i = 0; i < length; ++i) out.push_back(u8(number(fields, from + 1 + std::size_t(i))));
  return out;
}

}  // namespace

#ifdef _WIN32
// Under wine midicsv is Debian's Linux program. Wine starts a Linux program and waits for it, but hands it none of
// this process's streams: midicsv writes its records to a file. It takes Linux paths, which wine's kernel32 gives.
namespace {

template <typename Function>
Function wine_function(const wchar_t* module, const char* name) {
  // Null when the module does not export the name, as on real Windows, so callers test the result
  // before calling it.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

// The Linux path of a file; empty when not under wine.
std::string linux_path(const std::filesystem::path& file) {
  const auto unix_name = wine_function<char* (*)(const WCHAR*)>(L"kernel32.dll", "wine_get_unix_file_name");
  char* name = unix_name != nullptr ? unix_name(std::filesystem::absolute(file).c_str()) : nullptr;
  if (name == nullptr) return {};
  std::string path(name);
  // Wine allocates the name on the process heap and leaves it to the caller, so it is copied first
  // and then freed.
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

// Runs a Linux program to its end: its exit code.
std::optional<int> run_linux(std::vector<std::string> args) {
  const auto spawn = wine_function<LONG (*)(char* const*, int)>(L"ntdll.dll", "__wine_unix_spawnvp");
  if (spawn == nullptr) return std::nullopt;
  std::vector<char*> argv;
  // The pointers lead into args, which this function owns by value and keeps alive through the
  // call. The list ends with a null, as for execvp.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // TRUE makes the call wait, so the records file is complete when run() opens it.
  return static_cast<int>(spawn(argv.data(), TRUE));
}

}  // namespace

bool available() {
  const auto dos_name = wine_function<WCHAR* (*)(const char*)>(L"kernel32.dll", "wine_get_dos_file_name");
  WCHAR* name = dos_name != nullptr ? dos_name("/usr/bin/midicsv") : nullptr;
  if (name == nullptr) return false;
  const bool found = std::filesystem::exists(std::filesystem::path(name));
  HeapFree(GetProcessHeap(), 0, name);
  return found;
}

std::optional<std::string> run(const std::filesystem::path& file) {
  static std::atomic<int> runs{0};
  // Process id and counter keep runs at the same time from sharing a records file.
  const auto records = std::filesystem::temp_directory_path() /
                       ("kelvane-midicsv-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(runs++));
  const auto code = run_linux({"midicsv", linux_path(file), linux_path(records)});
  std::ifstream in(records, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the removal, since Windows refuses to delete a file that this stream still holds
  // open.
  in.close();
  std::error_code ignored;
  std::filesystem::remove(records, ignored);
  // An empty optional also differs from 0, so this covers both a missing spawn function and a
  // failing midicsv. The records file is already gone by then.
  if (code != 0) return std::nullopt;
  return text;
}
#else
bool available() {
  const char* path = std::getenv("PATH");
  // An unset PATH acts as an empty one, and the answer is false.
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / "midicsv")) return true;
  return false;
}

std::optional<std::string> run(const std::filesystem::path& file) {
  platform::ChildOptions options;
  options.output = platform::Stream::Pipe;
  options.error = platform::Stream::Discard;
  auto child = platform::ChildProcess::spawn("midicsv", {file.string()}, options);
  if (!child) return std::nullopt;
  // The output is drained before the wait: a child with more to write than the pipe holds would
  // block and never exit.
  auto out = child->output().read_to_end();
  auto code = child->wait();
  if (!out || !code || *code != 0) return std::nullopt;
  return std::move(*out);
}
#endif

Csv parse(const std::string& text) {
  Csv csv;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto fields = split(line);
    // Guards the begin() + 3 below, which needs track, tick and type to be there. Blank lines end
    // here too.
    if (fields.size() < 3) continue;
    Record record{std::stoi(fields[0]), std::stoull(fields[1]), fields[2], {fields.begin() + 3, fields.end()}};
    // "0, 0, Header, 1, 2, 480" gives format 1, 2 tracks and division 480. The record is also kept
    // in the list.
    if (record.type == "Header") {
      csv.format = number(record.fields, 0);
      csv.tracks = number(record.fields, 1);
      csv.division = number(record.fields, 2);
    }
    csv.records.push_back(std::move(record));
  }
  return csv;
}

std::optional<Event> event(const Record& record) {
  static const std::map<std::string, u8> kChannel = {
      {"Note_off_c", 0x80}, {"Note_on_c", 0x90},         {"Poly_aftertouch_c", 0xA0}, {"Control_c", 0xB0},
      {"Program_c", 0xC0},  {"Channel_aftertouch_c", 0xD0}, {"Pitch_bend_c", 0xE0}};
  static const std::map<std::string, u8> kText = {{"Text_t", 0x01},   {"Copyright_t", 0x02}, {"Title_t", 0x03},
                                                  {"Instrument_name_t", 0x04}, {"Lyric_t", 0x05},
                                                  {"Marker_t", 0x06}, {"Cue_point_t", 0x07}};
  const auto& f = record.fields;
  // The status starts as 0xFF, so the meta events below set only their type and data; channel
  // messages and SysEx overwrite it.
  Event e{record.track, record.tick, 0xFF, 0, 0, 0, {}};
  if (const auto kind = kChannel.find(record.type); kind != kChannel.end()) {
    // Note_on_c on channel 2 gives 0x90 | 2 = 0x92.
    e.status = u8(kind->second | number(f, 0));
    if (kind->second == 0xE0) {
      // midicsv prints the bend as one 14-bit number, while the file holds the low seven bits
      // first: the centre, 8192, becomes 0 and 64.
      e.data1 = u8(number(f, 1) & 0x7F);
      e.data2 = u8(number(f, 1) >> 7);
    } else {
      e.data1 = u8(number(f, 1));
      // Program changes and channel aftertouch carry a single value, so their second byte is 0.
      e.data2 = f.size() > 2 ? u8(number(f, 2)) : 0;
    }
    return e;
  }
  if (const auto kind = kText.find(record.type); kind != kText.end()) {
    e.meta_type = kind->second;
    e.data = bytes(f.empty() ? "" : f[0]);
    return e;
  }
  const auto meta = [&](u8 type, std::vector<u8> data) {
    e.meta_type = type;
    e.data = std::move(data);
    return e;
  };
  const auto u8s = [&](std::size_t count) {
    std::vector<u8> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(u8(number(f, i)));
    return out;
  };
  if (record.type == "System_exclusive" || record.type == "System_exclusive_packet") {
    e.status = record.type == "System_exclusive" ? 0xF0 : 0xF7;
    e.data = counted(f, 0);
    return e;
  }
  // High byte first: 258 becomes 0x01, 0x02.
  if (record.type == "Sequence_number") return meta(0x00, {u8(number(f, 0) >> 8), u8(number(f, 0))});
  if (record.type == "Channel_prefix") return meta(0x20, u8s(1));
  if (record.type == "MIDI_port") return meta(0x21, u8s(1));
  if (record.type == "End_track") return meta(0x2F, {});
  if (record.type == "Tempo") {
    // Three bytes, highest first: 500000 is 0x07A120 and gives 0x07, 0xA1, 0x20. Unlike number(),
    // at() throws when the field is missing.
    const auto micros = std::stoul(f.at(0));
    return meta(0x51, {u8(micros >> 16), u8(micros >> 8), u8(micros)});
  }
  if (record.type == "SMPTE_offset") return meta(0x54, u8s(5));
  if (record.type == "Time_signature") return meta(0x58, u8s(4));
  // Flats are negative and wrap to two's complement, as the file stores them: -3 becomes 0xFD.
  if (record.type == "Key_signature") return meta(0x59, {u8(number(f, 0)), u8(f.size() > 1 && f[1] == "minor" ? 1 : 0)});
  if (record.type == "Sequencer_specific") return meta(0x7F, counted(f, 0));
  // The type number comes first here, so the length is in field 1.
  if (record.type == "Unknown_meta_event") return meta(u8(number(f, 0)), counted(f, 1));
  return std::nullopt;
}

std::vector<Event> events(const Csv& csv) {
  std::vector<Event> out;
  for (const auto& record : csv.records)
    if (auto e = event(record)) out.push_back(std::move(*e));
  return out;
}

}  // namespace kelvane::testing::midicsv
