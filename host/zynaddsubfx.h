#pragma once
// ZynAddSubFX (Debian's zynaddsubfx-vst), a new project's instrument on Linux: the chunk in which it answers all 16
// MIDI channels, each with an instrument of its own banks (Debian's zynaddsubfx-data). Its own default state plays
// channel 1 alone.

#include <array>
#include <cstddef>
#include <cstdint>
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
    "Drums/0001-Drums Kit1.xiz",         // 10 Rhythm, and the drums of songs; kDrumRanges complete it
    "Bass/0001-Bass 1.xiz",              // 11 Bass
    "SynthPiano/0001-Soft Piano 1.xiz",  // 12 Chord 1
    "Guitar/0065-Clean Guitar1.xiz",     // 13 Chord 2
    "Strings/0010-Strings Pad1.xiz",     // 14 Pad
    "Brass/0065-Simple Brass.xiz",       // 15 Phrase 1
    "Strings/0065-Simple Strings.xiz",   // 16 Phrase 2
};

// The part of channel 10, whose drum kit sounds on General MIDI's percussion keys 35-50 only.
inline constexpr std::size_t kDrumPart = 9;

// Keys of the drum kit played by the first kit item of another instrument file.
struct KitRange {
  std::uint8_t low;
  std::uint8_t high;
  std::string_view sound;  // inside the banks
  int louder = 0;          // added to the volume of its synth engines (0-127, 10 steps are about 6 dB)
};

// The rest of General MIDI's percussion, 51-81, in the nearest sounds other banks have, put in the kit's free items.
// Like the kit, each file is of version 1: the plug-in reads every value by the version of the master. The wood
// blocks play the metronome, louder than the kit's snare.
inline constexpr std::array<KitRange, 5> kDrumRanges = {{
    {51, 59, "Noises/0033-Metal Sound 1.xiz"},      // cymbals, tambourine, cowbell, vibraslap
    {60, 68, "Bass/0005-Bass 5.xiz"},               // bongos, congas, timbales, agogos
    {69, 74, "Noises/0065-Short noise.xiz"},        // cabasa, maracas, whistles, guiros
    {75, 79, "Collection/0001-Xylophone.xiz", 10},  // claves, wood blocks (the metronome's 76 and 77), cuicas
    {80, 81, "Misc/0003-Bells 2.xiz"},              // triangles
}};

// Whether a plug-in path names ZynAddSubFX.
bool is_zynaddsubfx(const std::filesystem::path& plugin);

struct Chunk {
  // The plug-in's chunk: its "state" key holding the master as XML.
  std::string bytes;
  // Channels that got their bank instrument; the others play the plug-in's default sound.
  std::size_t found = 0;
  // Ranges of kDrumRanges the drum kit stays silent on, their file missing or no kit item free; none without the kit.
  std::size_t drum_ranges_missing = 0;
};

// Part N on, on channel N + 1, with the instrument of kChannelSounds[N] read from `banks`; the drum kit with the
// sounds of kDrumRanges.
Chunk multitimbral_chunk(const std::filesystem::path& banks);

}  // namespace kelvane::run::zynaddsubfx
