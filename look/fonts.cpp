/*
 * Loads the font files into the Dear ImGui atlas, one font for each face and size, and finds them
 * again by face name and nearest size. The name written into a font's config when it is added is
 * the key the lookup compares, so both sides take it from the same function. File bytes and glyph
 * ranges are static because the atlas keeps pointers to them until it builds. Fonts must therefore
 * be added before the build and looked up after it.
 */
#include "look/fonts.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "look/theme.h"
#include "platform/files.h"

namespace look {
namespace {

namespace fs = std::filesystem;

// The bytes of each font file, read once and kept for the life of the process: the atlas reads them when it builds.
std::string* font_bytes(const fs::path& path) {
  static std::map<fs::path, std::string> cache;
  if (auto at = cache.find(path); at != cache.end()) return &at->second;
  auto read = platform::read_file(path, 64);
  if (!read.ok() || !*read || (*read)->empty()) return nullptr;
  // Map nodes do not move, so pointers handed out earlier survive later insertions. A failed read
  // is not stored, and the next call tries the file again.
  return &cache.emplace(path, std::move(**read)).first->second;
}

const char* face_name(Face face) {
  switch (face) {
    case Face::Bold:
      return "bold";
    case Face::Mono:
      return "mono";
    case Face::Regular:
      break;
  }
  return "regular";
}

// One face at one size, with the fallbacks merged behind it. False when its file cannot be read.
bool add_face(ImFontAtlas& atlas, Face face, const fs::path& file, const std::vector<fs::path>& fallbacks, float size) {
  std::string* bytes = font_bytes(file);
  if (!bytes) return false;
  ImFontConfig config;
  // The cache owns the bytes, which several sizes share; the atlas must not free them.
  config.FontDataOwnedByAtlas = false;
  config.OversampleH = 2;
  config.OversampleV = 1;
  std::snprintf(config.Name, sizeof config.Name, "%s", face_name(face));
  atlas.AddFontFromMemoryTTF(bytes->data(), static_cast<int>(bytes->size()), size, &config, glyph_ranges());
  for (const auto& fallback : fallbacks) {
    std::string* more = font_bytes(fallback);
    if (!more) continue;
    ImFontConfig merged = config;
    // Merging goes into the font added last, so the fallbacks must directly follow their main
    // face. Glyphs already present are kept: the earlier file wins.
    merged.MergeMode = true;
    atlas.AddFontFromMemoryTTF(more->data(), static_cast<int>(more->size()), size, &merged, glyph_ranges());
  }
  return true;
}

}  // namespace

const ImWchar* glyph_ranges() {
  // Inclusive pairs, first and last code point; new ones go before the closing zero.
  static const ImWchar ranges[] = {
      0x0020, 0x00FF,  // Basic Latin, Latin-1
      0x0400, 0x04FF,  // Cyrillic
      0x2010, 0x2027,  // dashes, quotes, bullet, ellipsis
      0x2030, 0x2030,  // ‰
      0x2116, 0x2116,  // №
      0x2190, 0x2193,  // ← ↑ → ↓
      0x2212, 0x2212,  // −
      0x221E, 0x221E,  // ∞
      0x2248, 0x2248,  // ≈
      0x2260, 0x2260,  // ≠
      0x2264, 0x2265,  // ≤ ≥
      0x23EE, 0x23EF,  // ⏮ ⏯
      0x25A0, 0x25A1,  // ■ □
      0x25B2, 0x25B2,  // ▲
      0x25B6, 0x25B6,  // ▶
      0x25BC, 0x25BC,  // ▼
      0x25C0, 0x25C0,  // ◀
      0x25CF, 0x25CF,  // ●
      0x2669, 0x266B,  // ♩ ♪ ♫
      0x2713, 0x2716,  // ✓ ✔ ✕ ✖
      0x27F2, 0x27F3,  // ⟲ ⟳
      0,
  };
  return ranges;
}

void add_fonts(ImFontAtlas& atlas, const FontFiles& files) {
  // Stopping here when the regular face is missing also keeps a bold or mono font from becoming
  // the default.
  if (files.regular.empty()) return;
  // The body size first: the atlas's first font is the default.
  if (!add_face(atlas, Face::Regular, files.regular, files.fallbacks, kBodySize)) return;
  for (float size : kFontSizes) {
    if (size != kBodySize) add_face(atlas, Face::Regular, files.regular, files.fallbacks, size);
  }
  for (float size : kLargeSizes) add_face(atlas, Face::Regular, files.regular, files.fallbacks, size);
  for (float size : kFontSizes) {
    if (!files.bold.empty()) add_face(atlas, Face::Bold, files.bold, files.fallbacks, size);
  }
  for (float size : {12.0f, kBodySize}) {
    if (!files.mono.empty()) add_face(atlas, Face::Mono, files.mono, files.fallbacks, size);
  }
}

ImFont* font(float size, Face face) {
  const char* name = face_name(face);
  ImFont* best = nullptr;
  for (ImFont* candidate : ImGui::GetIO().Fonts->Fonts) {
    // ConfigData is null until the atlas is built, so fonts not yet built are passed over.
    if (!candidate->ConfigData || std::strcmp(candidate->ConfigData->Name, name) != 0) continue;
    // On a tie the font added first stays: bold at 20 is 2 away from both 18 and 22 and gets 18.
    // The result can be far from the size asked, as bold at 38 gets 22, so callers pass the size
    // along when they measure or draw.
    if (!best || std::abs(candidate->FontSize - size) < std::abs(best->FontSize - size)) best = candidate;
  }
  return best ? best : ImGui::GetFont();
}

ImVec2 text_size(std::string_view text, float size, Face face) {
  // No width limit and no wrapping; the font's measures are scaled to `size`, as they are when
  // painting.
  return font(size, face)
      ->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(), text.data() + text.size());
}

}  // namespace look
