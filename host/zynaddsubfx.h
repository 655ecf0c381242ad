#pragma once
// ZynAddSubFX (Debian's zynaddsubfx-vst), a new project's instrument on Linux: the chunk in which it answers all 16
// MIDI channels, each with an instrument of its own banks (Debian's zynaddsubfx-data). Its own default state plays
// channel 1 alone.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane::run::zynaddsubfx {

// Where zynaddsubfx-data puts the banks.
inline constexpr std::string_view kBanks = "/usr/share/zynaddsubfx/banks";

// The instrument file of each channel, inside the banks: channels 1-8 for songs in the order of General MIDI's
// families, 9-16 for the arranger's parts as the default bindings send them. Sub Rhythm plays the percussion of the
// drum map's upper keys (shakers, congas, claves), which no kit of the banks covers: a short noise sounds on every key.
inline constexpr std::array<std::string_view, 16> kChannelSounds = {
    "SynthPiano/0001-Soft Piano 1.xiz",  // 1 piano
    "Rhodes/0001-DX Rhodes 1.xiz",       // 2 electric piano
    "Organ/0001-Organ 1.xiz",            // 3 organ
    "Guitar/0065-Clean Guitar1.xiz",     // 4 guitar
    "Bass/0001-Bass 1.xiz",              // 5 bass
    "Strings/0065-Simple Strings.xiz",   // 6 strings
    "Brass/0065-Simple Brass.xiz",       // 7 brass
    "Reed and Wind/0001-Flute 1.xiz",    // 8 flute
    "Noises/0065-Short noise.xiz",       // 9 Sub Rhythm
    "Drums/0001-Drums Kit1.xiz",         // 10 Rhythm, and the drums of songs
    "Bass/0001-Bass 1.xiz",              // 11 Bass
    "SynthPiano/0001-Soft Piano 1.xiz",  // 12 Chord 1
    "Guitar/0065-Clean Guitar1.xiz",     // 13 Chord 2
    "Strings/0010-Strings Pad1.xiz",     // 14 Pad
    "Brass/0065-Simple Brass.xiz",       // 15 Phrase 1
    "Strings/0065-Simple Strings.xiz",   // 16 Phrase 2
};

// Whether a plug-in path names ZynAddSubFX.
bool is_zynaddsubfx(const std::filesystem::path& plugin);

struct Chunk {
  // The plug-in's chunk: its "state" key holding the master as XML.
  std::string bytes;
  // Channels that got their bank instrument; the others play the plug-in's default sound.
  std::size_t found = 0;
};

// Part N on, on channel N + 1, with the instrument of kChannelSounds[N] read from `banks`.
Chunk multitimbral_chunk(const std::filesystem::path& banks);

}  // namespace kelvane::run::zynaddsubfx
