// The song document: new songs, saving with verification and backup, undo and redo with their messages, the
// modified rule; on a real-world MIDI file and the player's real command ring.

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/key_input.h"
#include "song-editor/document.h"
#include "song-editor/file_row.h"
#include "song-editor/keys.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor::song {
namespace {

namespace fs = std::filesystem;
namespace sp = song_engine::to_player;
using style_editor::testing::EditorRig;

// Binary mode keeps every byte as stored. In text mode some platforms translate line ends, which
// would spoil the byte-for-byte comparisons below.
std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The global meta events of a song as (type, data).
std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> metas(const song_format::Song& song) {
  // Drops the ticks and keeps the order of the events, so a comparison checks both what was
  // written and which event comes first.
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> out;
  for (const auto& event : song.events)
    if (const auto* meta = event.event.meta()) out.emplace_back(meta->meta_type, meta->data);
  return out;
}

// A fixture song copied into the rig's folder and opened.
fs::path open_fixture(EditorRig& rig, const std::string& name = "WalkingBassMidiDB.mid") {
  // Works on a copy, since the tests save over the opened file and leave backups beside it. The
  // message about opening is cleared, so later checks see just what follows.
  const fs::path file = rig.folder() / name;
  kelvane::testing::copy_fixture("midi/" + name, file);
  EXPECT_TRUE(rig.editor.open_song(file));
  rig.editor.messages.clear();
  return file;
}

// Presses of one frame.
platform::FrameInput presses(std::initializer_list<std::pair<platform::Key, bool>> keys) {
  // Every press has Ctrl held, and the flag of each pair adds Shift. The presses keep the order
  // given, which lets a test show that the editor does not simply follow it.
  platform::FrameInput input;
  for (const auto& [key, shift] : keys) input.presses.push_back({key, {.ctrl = true, .shift = shift}});
  return input;
}

// Checks the two events a new song starts with, the state reset around it, the message and the
// exact commands for the player. The tempo comes from the style if one is loaded and is 120
// otherwise.
TEST(SongDocument, NewSongIsEmptyInTheStyleTempoAndIsSentToThePlayer) {
  struct Case {
    const char* name;
    std::optional<double> style_tempo;  // none: no style loaded
    std::uint32_t micros;
    const char* shown;  // the tempo in the message, in whole beats
  };
  // The stored tempo is held at 5 and 900 BPM at the extremes: 60,000,000 / 5 = 12,000,000
  // microseconds per quarter for 3 BPM, and 60,000,000 / 900 = 66,667 for 1000 BPM. The message
  // still shows the style's own tempo. 116.5 is shown as 116, because formatting without decimals
  // rounds an exact half to the even number.
  for (const Case& c : {Case{"no style", std::nullopt, 500000, "120"}, Case{"3 BPM", 3.0, 12'000'000, "3"},
                        Case{"1000 BPM", 1000.0, 66'667, "1000"}, Case{"116.5 BPM", 116.5, 515'021, "116"},
                        Case{"133.29986 BPM", 133.29986, 450'113, "133"}}) {
    SCOPED_TRACE(c.name);
    EditorRig rig;
    if (c.style_tempo) {
      KELVANE_REQUIRE_FIXTURES("styles");  // after the case without a style
      rig.open_fixture_style("JazzWaltzMed.S351.sst");
      rig.editor.style_tempo = *c.style_tempo;
    }
    rig.attach();
    // Values left over from an earlier song. They differ from the defaults, so the checks below
    // prove that new_song resets them.
    rig.editor.song.tempo_factor = 1.5;
    rig.editor.song.mutes = 3;
    new_song(rig.editor);

    const auto& state = rig.editor.song;
    ASSERT_TRUE(state.song);
    const auto [numerator, denominator] =
        c.style_tempo ? rig.editor.doc->style.time_signature() : std::pair<std::uint8_t, std::uint8_t>{4, 4};
    // The event stores the denominator as a power of two. The number of trailing zero bits gives
    // it: 4 is binary 100, so the power is 2.
    const std::uint8_t power = std::uint8_t(std::countr_zero(unsigned(denominator)));
    // The time signature comes first, then the tempo as three bytes with the highest first.
    // 500,000 is 0x07A120 and becomes 07, A1, 20.
    const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> expected{
        {0x58, {numerator, power, 24, 8}},
        {0x51, {std::uint8_t(c.micros >> 16), std::uint8_t(c.micros >> 8), std::uint8_t(c.micros)}}};
    EXPECT_EQ(metas(*state.song), expected);
    EXPECT_EQ(state.song->format, 0);
    EXPECT_EQ(state.song->ppq, 480);
    EXPECT_EQ(bar_count(*state.song), 1u);
    EXPECT_EQ(state.bar_tracks.size(), 1u);
    EXPECT_TRUE(modified(state)) << "a new song counts as modified until saved";
    EXPECT_FALSE(state.path);
    EXPECT_EQ(state.mutes, 0);
    EXPECT_EQ(state.tempo_factor, 1.0);
    // The loop's end names the bar after the last one played, so 1 to 5 covers four bars, even
    // though the new song has just one bar so far.
    EXPECT_EQ(state.loop_from, 1u);
    EXPECT_EQ(state.loop_to, 5u);
    ASSERT_EQ(rig.editor.messages.size(), 1u);
    EXPECT_EQ(rig.editor.messages[0], fmt::format("Новая песня: темп {}, {}/{}", c.shown, numerator, denominator));
    if (!c.style_tempo) {
      EXPECT_EQ(rig.editor.messages[0], "Новая песня: темп 120, 4/4");
    }

    const auto sent = rig.drain().song;
    // An assertion and not an expectation, because the lines after it index into the list. The
    // order matters to the player: it stops before the song is exchanged, then goes to the start
    // and to normal speed.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<sp::Stop>(sent[0]));
    ASSERT_TRUE(std::holds_alternative<sp::Load>(sent[1]));
    EXPECT_EQ(std::get<sp::Locate>(sent[2]).tick, 0u);
    EXPECT_EQ(std::get<sp::TempoFactor>(sent[3]).factor, 1.0);
  }
}

// The editor is attached, so a command would show up if one were sent. new_song must return before
// it does anything while a take exists: no song, no message, no command.
TEST(SongDocument, NewSongWhileATakeRecordsChangesNothing) {
  EditorRig rig;
  rig.attach();
  rig.editor.song.take.emplace();
  new_song(rig.editor);
  EXPECT_FALSE(rig.editor.song.song);
  EXPECT_TRUE(rig.editor.messages.empty());
  EXPECT_TRUE(rig.drain().song.empty());
}

// The ring to the player has a fixed size and can refuse a command. The changed flag then keeps
// the song marked as unsent, and the work done in each frame sends it later as an Update.
TEST(SongDocument, ASongWhoseLoadTheFullRingRefusedIsSentAgainByThePump) {
  struct Case {
    const char* name;
    bool open;
  };
  for (const Case& c : {Case{"new", false}, Case{"opened", true}}) {
    SCOPED_TRACE(c.name);
    if (c.open) KELVANE_REQUIRE_FIXTURES("midi");
    EditorRig rig;
    rig.attach();
    platform::FrameInput none;
    // Lets one frame pass and empties the ring, so that nothing sent at the start can be mistaken
    // for the resend.
    rig.editor.handle_keys(none);
    rig.drain();
    // The ring takes the Stop, then refuses the Load.
    while (rig.editor.song.control->send(sp::Play{})) {
    }
    // Frees exactly one place in the full ring. The Stop takes it, and the Load that follows finds
    // the ring full again.
    ASSERT_TRUE(rig.song_rings.commands->pop());
    if (c.open)
      open_fixture(rig);
    else
      new_song(rig.editor);
    EXPECT_TRUE(rig.editor.song.changed) << "the player still holds the old song";
    rig.drain();
    rig.editor.handle_keys(none);
    const auto sent = rig.drain().song;
    // Counts the Updates alone, since other commands may go out in the same frame. After the send
    // the flag must be down, or the song would be sent again in every frame.
    ASSERT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& m) { return std::holds_alternative<sp::Update>(m); }), 1);
    EXPECT_FALSE(rig.editor.song.changed);

    new_song(rig.editor);
    EXPECT_FALSE(rig.editor.song.changed) << "a Load that went out leaves nothing to send";
  }
}

// Runs over several files, since each may use other ways of encoding events. A song that was not
// edited must be written exactly as it was read, not merely with the same meaning.
TEST(SongDocument, AnUnchangedSongSavesByteForByteToANewFileAndIsNoLongerModified) {
  KELVANE_REQUIRE_FIXTURES("midi");
  for (const char* name : {"WalkingBassMidiDB.mid", "drums44DB.mid", "CabasaEighths.mid", "Congas4-2bar.mid"}) {
    SCOPED_TRACE(name);
    EditorRig rig;
    const fs::path file = open_fixture(rig, name);
    // The format setting decides what is written. Set to the file's own format it avoids a
    // conversion, which would change the bytes.
    rig.editor.settings.song.save_format = rig.editor.song.song->format;
    EXPECT_FALSE(modified(rig.editor.song));
    const fs::path copy = rig.folder() / "copy.mid";
    save_song_to(rig.editor, copy);
    ASSERT_EQ(rig.editor.messages,
              std::vector<std::string>{fmt::format("Песня сохранена: {} (SMF {})", copy.string(),
                                                   rig.editor.song.song->format)});
    EXPECT_EQ(bytes_of(copy), bytes_of(file));
    // A backup is made from the file being replaced. There was none at this path, so there is no
    // .bak, and the message does not mention one either.
    EXPECT_FALSE(fs::exists(rig.folder() / "copy.mid.bak"));
    // Saving under a new name moves the document to that file, and the next start will open the
    // copy.
    EXPECT_EQ(rig.editor.song.path, copy);
    EXPECT_EQ(rig.editor.settings.song.last_file, copy);
    EXPECT_TRUE(fs::exists(rig.folder() / "styles.json")) << "the settings are written";
  }
}

// One long run through a single document: an edit, undo and redo by keys, keys during a take, then
// two saves over the same file. Each part relies on the state the one before it left.
TEST(SongDocument, EditsUndoRedoAndSaveOverItselfKeepingTheFirstBackup) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  const fs::path file = open_fixture(rig);
  const auto original = bytes_of(file);
  SongState& state = rig.editor.song;
  // A full copy of the song as opened. The undo is compared with it, so the song must come back
  // whole and not just with its notes.
  const song_format::Song opened = *state.song;
  const auto notes = [&] { return state.song->tracks[0].notes(state.song->end_tick()); };
  ASSERT_FALSE(notes().empty()) << "the fixture plays on channel 1";

  // Lowered by hand, so that the check after the edit shows that the edit raised it.
  state.changed = false;
  edit(state, "удалить ноты", [](song_format::Song& s) { s.set_notes(0, {}); });
  EXPECT_TRUE(state.changed) << "the player's copy is stale";
  EXPECT_TRUE(modified(state));
  // Ctrl+Z undoes, and Ctrl+Shift+Z redoes just as Ctrl+Y does. A press that was handled is marked
  // as consumed, so no other part of the editor acts on it too.
  auto keys = presses({{platform::Key::Z, false}});
  song_keys(rig.editor, keys);
  EXPECT_TRUE(keys.presses[0].consumed);
  EXPECT_EQ(*state.song, opened);
  // The modified rule compares with the state last opened or saved, so going back to it by undo
  // clears the mark without any save.
  EXPECT_FALSE(modified(state)) << "undo back to the opened state";
  keys = presses({{platform::Key::Z, true}});
  song_keys(rig.editor, keys);
  EXPECT_TRUE(notes().empty());
  EXPECT_EQ(rig.editor.messages,
            (std::vector<std::string>{"Песня: отменено «удалить ноты»", "Песня: возвращено «удалить ноты»"}));
  rig.editor.messages.clear();

  // Nothing left to redo: no message; Ctrl+Z and Ctrl+Y in one frame undo first, then redo.
  keys = presses({{platform::Key::Y, false}});
  song_keys(rig.editor, keys);
  EXPECT_TRUE(rig.editor.messages.empty());
  // Redo stands first in the list, yet undo is done first. Taken in the order of the presses, the
  // redo would find nothing and the undo would bring the notes back; the empty list proves the
  // other order.
  keys = presses({{platform::Key::Y, false}, {platform::Key::Z, false}, {platform::Key::Z, false}});
  song_keys(rig.editor, keys);
  EXPECT_TRUE(notes().empty()) << "one undo, then one redo";
  EXPECT_EQ(rig.editor.messages.size(), 2u);

  // While a take records the keys are taken and do nothing.
  state.take.emplace();
  keys = presses({{platform::Key::Z, false}});
  song_keys(rig.editor, keys);
  EXPECT_TRUE(keys.presses[0].consumed);
  EXPECT_TRUE(notes().empty());
  state.take.reset();

  rig.editor.messages.clear();
  // Asking to save over an existing file writes nothing yet. It stores the path as a pending
  // question, and overwrite_replace is the user's answer that carries out the save and clears it.
  request_save(state);
  ASSERT_EQ(state.pending_overwrite, file);
  overwrite_replace(rig.editor);
  EXPECT_FALSE(state.pending_overwrite);
  ASSERT_EQ(rig.editor.messages,
            std::vector<std::string>{fmt::format("Песня сохранена: {} (SMF 0), прежний файл — .bak", file.string())});
  EXPECT_EQ(bytes_of(fs::path(file.string() + ".bak")), original);
  EXPECT_FALSE(modified(state));
  // Reads the file again from disk, because the document in memory says nothing about what was
  // really written.
  auto reread = song_format::Song::parse(bytes_of(file));
  ASSERT_TRUE(reread);
  EXPECT_TRUE(reread->tracks[0].notes(reread->end_tick()).empty());

  // A second save keeps the first backup.
  edit(state, "ноты", [](song_format::Song& s) { s.set_notes(0, {{0, 480, 60, 100, 0}}); });
  EXPECT_TRUE(modified(state));
  rig.editor.messages.clear();
  save_song_to(rig.editor, file);
  EXPECT_EQ(rig.editor.messages.back(), fmt::format("Песня сохранена: {} (SMF 0), прежний файл — .bak", file.string()));
  // The backup still holds the file as it was before the first save. Had it been replaced at each
  // save, the original would be lost with the second one.
  EXPECT_EQ(bytes_of(fs::path(file.string() + ".bak")), original);
  EXPECT_FALSE(modified(state));
}

// Format 0 keeps everything in one track and format 1 uses several, so saving in the other one
// rebuilds the song. The document takes over the converted form, so that it matches the file, and
// the player needs the new copy.
TEST(SongDocument, SavingInTheOtherFormatConvertsTheDocumentAndKeepsTheHistory) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  rig.attach();
  open_fixture(rig);
  SongState& state = rig.editor.song;
  const std::uint16_t other = state.song->format == 0 ? 1 : 0;
  // Adds a note on another channel than the fixture's first, so there is more than one channel to
  // split or join. It also leaves an undo step whose fate can be checked.
  edit(state, "ноты", [](song_format::Song& s) { s.set_notes(3, {{0, 480, 64, 90, 3}}); });
  const auto snapshots = state.history->undo_steps();
  rig.drain();
  // Empties the ring and lowers the flag, so a raised flag afterwards can come from the conversion
  // alone.
  state.changed = false;

  rig.editor.settings.song.save_format = other;
  const fs::path target = rig.folder() / "other.mid";
  save_song_to(rig.editor, target);
  EXPECT_EQ(state.song->format, other);
  EXPECT_FALSE(modified(state));
  EXPECT_TRUE(state.changed) << "the player receives the converted song";
  EXPECT_EQ(state.history->undo_steps().size(), snapshots.size());
  // The conversion is not an edit: it adds no step, and the stored snapshots stay as they were.
  EXPECT_EQ(state.history->undo_steps().back().snapshot, snapshots.back().snapshot);
  auto reread = song_format::Song::parse(bytes_of(target));
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->format, other);
  EXPECT_EQ(*reread, *state.song);
  EXPECT_EQ(rig.editor.messages.back(), fmt::format("Песня сохранена: {} (SMF {})", target.string(), other));
}

// A failed save must leave the document as it was: still modified, and not pointing to a file that
// does not exist. Otherwise the user could close the song in the belief that it is stored.
TEST(SongDocument, ASaveThatCannotBeStoredChangesNothing) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  open_fixture(rig);
  SongState& state = rig.editor.song;
  edit(state, "ноты", [](song_format::Song& s) { s.set_notes(0, {}); });
  // The folder named in the path is a file.
  std::ofstream(rig.folder() / "not-a-folder") << "x";
  const fs::path target = rig.folder() / "not-a-folder" / "song.mid";
  save_song_to(rig.editor, target);
  ASSERT_EQ(rig.editor.messages.size(), 1u);
  // Just the start of the message is fixed, since the reason after it may differ between systems.
  EXPECT_EQ(rig.editor.messages[0].rfind("Песня не сохранена: ", 0), 0u) << rig.editor.messages[0];
  EXPECT_TRUE(modified(state));
  EXPECT_NE(state.path, target);
}

TEST(SongDocument, ABrokenFileDoesNotOpenAndLeavesTheDocument) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  const fs::path good = open_fixture(rig);
  const song_format::Song before = *rig.editor.song.song;
  auto bytes = bytes_of(good);
  // The first letter of the header chunk's name is enough to make the parser refuse the file. The
  // rest stays intact, so nothing else can be the cause.
  bytes[0] = 'X';  // no MThd
  const fs::path broken = rig.folder() / "broken.mid";
  std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_FALSE(rig.editor.open_song(broken));
  ASSERT_EQ(rig.editor.messages.size(), 1u);
  const auto parsed = song_format::Song::parse(bytes);
  ASSERT_FALSE(parsed);
  // The expected text is built from the parser's own error, so the test checks that the reason
  // reaches the user without repeating its wording.
  EXPECT_EQ(rig.editor.messages[0], fmt::format("Песня {} не открылась: {}", broken.string(), parsed.error().display()));
  EXPECT_EQ(*rig.editor.song.song, before);
  EXPECT_EQ(rig.editor.song.path, good);
  // The remembered file stays the good one, so the next start does not try the broken one.
  EXPECT_EQ(rig.editor.settings.song.last_file, good);
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary and closes at the end of the statement, so the file is complete on
  // disk before a test opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file cut short opens as far as it reads and says what it lost; it counts as no file's, the next start does not
// open it, and a save keeps the bytes it could not read.
TEST(SongDocument, AFileCutShortSaysWhatItLostAndIsNeitherSavedNorRemembered) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  const fs::path good = open_fixture(rig);
  SongState& state = rig.editor.song;
  const auto whole = bytes_of(kelvane::testing::fixture("midi/drums44DB.mid"));
  // Two thirds of the file: the cut falls in the second of its two tracks. The first is whole, so
  // there is something to open, but no notes, which the message below reports as 0.
  const std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 2 / 3));
  const fs::path cut = rig.folder() / "cut.mid";
  write_bytes(cut, bytes);

  ASSERT_TRUE(rig.editor.open_song(cut));
  auto read = song_format::Song::parse(bytes);
  ASSERT_TRUE(read);
  const double bpm = 60'000'000.0 / read->tempo_map().front().micros;
  EXPECT_EQ(rig.editor.messages,
            std::vector<std::string>{fmt::format(
                "Песня {} открыта: SMF 1, PPQ 480, тактов {}, темп {:.0f}, дорожек с нотами 0; файл обрезан: не "
                "прочитано дорожек: 1",
                cut.string(), bar_count(*read), bpm)});
  EXPECT_EQ(*state.song, *read);
  EXPECT_EQ(state.path, cut);
  // modified and holds_unsaved_work part ways here. The song counts as modified, because it does
  // not match a whole file, but the user has done nothing to it, so replacing it needs no
  // question.
  EXPECT_TRUE(modified(state)) << "the song is not what the file should hold";
  ASSERT_TRUE(file_label(state));
  EXPECT_TRUE(file_label(state)->ends_with(" *")) << *file_label(state);
  EXPECT_FALSE(holds_unsaved_work(state)) << "nothing to ask before another song replaces it";
  EXPECT_EQ(rig.editor.settings.song.last_file, good) << "the next start opens the last whole song";

  // Saved over itself after an edit: the unread bytes stay at the file's end, the first backup is the cut file.
  edit(state, "ноты", [](song_format::Song& s) { s.set_notes(9, {{0, 120, 36, 100, 9}}); });
  // The file is format 1. Saving in the same format keeps this a test of the unread bytes alone,
  // without a conversion.
  rig.editor.settings.song.save_format = 1;
  rig.editor.messages.clear();
  request_save(state);
  overwrite_replace(rig.editor);
  ASSERT_EQ(rig.editor.messages,
            std::vector<std::string>{fmt::format("Песня сохранена: {} (SMF 1), прежний файл — .bak", cut.string())});
  EXPECT_EQ(bytes_of(fs::path(cut.string() + ".bak")), bytes);
  const auto saved = bytes_of(cut);
  // The parser keeps what it could not read as the last item of the song, and writing puts it back
  // at the end. The comparison is made from the file's end, because the edit changed the length of
  // what comes before.
  const auto& unread = std::get<song_format::Trailing>(read->items.back()).data;
  ASSERT_GE(saved.size(), unread.size());
  EXPECT_TRUE(std::equal(unread.begin(), unread.end(), saved.end() - std::ptrdiff_t(unread.size())));
  EXPECT_FALSE(modified(state));
  rig.editor.messages.clear();
  // Opening the saved file gives the same report as before, as the lost track is still cut, and
  // the new note on channel 10 is read back.
  ASSERT_TRUE(rig.editor.open_song(cut));
  EXPECT_TRUE(rig.editor.messages.back().ends_with("; файл обрезан: не прочитано дорожек: 1")) << rig.editor.messages.back();
  EXPECT_EQ(state.note_counts[9], 1u);

  // Cut inside its first MTrk it reads nothing and does not open.
  const song_format::Song before = *state.song;
  const fs::path stub = rig.folder() / "stub.mid";
  // The file header takes 14 bytes and the first track's own header 8, so 40 bytes end 18 bytes
  // into that track's data. No track is whole, and the file is refused with both counted as lost.
  const std::vector<std::uint8_t> head(whole.begin(), whole.begin() + 40);
  write_bytes(stub, head);
  rig.editor.messages.clear();
  EXPECT_FALSE(rig.editor.open_song(stub));
  const auto refused = song_format::Song::parse(head);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "файл обрезан: не прочитано дорожек: 2");
  EXPECT_EQ(rig.editor.messages,
            std::vector<std::string>{fmt::format("Песня {} не открылась: {}", stub.string(), refused.error().display())});
  EXPECT_EQ(*state.song, before);
  EXPECT_EQ(state.path, cut);
}

// Uses a bare SongState without an editor or player, to check the bookkeeping of edits: steps,
// merging, the counts derived from the song and the flag for the player.
TEST(SongDocument, EditsRecordMergeAndAlwaysRecount) {
  SongState state;
  // Without a song the function is not called, and no history is created for it.
  edit(state, "ноты", [](song_format::Song& s) { s.set_notes(0, {{0, 480, 60, 100, 0}}); });
  EXPECT_FALSE(state.history) << "nothing without a song";
  state.song = empty_song(120.0, 4, 4);
  // The song was assigned directly and not through an edit, so the derived counts have to be
  // brought up to date by hand.
  state.recount();
  // The note starts at tick 3840, the first of bar 3, and so makes the one-bar song three bars
  // long. Creating the history is also left to this first edit.
  edit(state, "ноты", [](song_format::Song& s) { s.set_notes(0, {{1920 * 2, 480, 60, 100, 0}}); });
  ASSERT_TRUE(state.history);
  EXPECT_EQ(state.bar_tracks.size(), 3u) << "recounted";
  EXPECT_EQ(state.note_counts[0], 1u);
  // Three edits with the same key in a row join into one step, so the total is two: the note and
  // the knob. An undo then skips the values in between.
  for (std::uint8_t velocity : {10, 20, 30})
    edit_merge(state, "velocity", "knob", [&](song_format::Song& s) { s.set_notes(0, {{0, 480, 60, velocity, 0}}); });
  EXPECT_EQ(state.history->undo_steps().size(), 2u) << "the knob's run is one step";
  state.changed = false;
  edit(state, "ничего", [](song_format::Song&) {});
  EXPECT_EQ(state.history->undo_steps().size(), 2u) << "an edit that changes nothing records nothing";
  EXPECT_TRUE(state.changed) << "but the player still gets the song";
  // Goes back to before the whole run and not to velocity 20. The note is at bar 3 again, so the
  // counts must follow the undo as well.
  EXPECT_EQ(undo(state), "velocity");
  EXPECT_EQ(state.note_counts[0], 1u);
  EXPECT_EQ(state.bar_tracks.size(), 3u);
  // The same key as before, but the undo ended the run. One step was left, and this edit adds a
  // second of its own.
  edit_merge(state, "velocity", "knob", [](song_format::Song& s) { s.set_notes(0, {{0, 480, 60, 50, 0}}); });
  EXPECT_EQ(state.history->undo_steps().size(), 2u) << "after an undo the key starts a new step";
}

// Shows how the loop is set on opening: it ends after the song's last bar, but at bar 5 at the
// latest. A file without a tempo event plays at 120, the default of the MIDI file standard.
TEST(SongDocument, OpenedSongsGetTheirLoopAndTempoFromTheFile) {
  struct Case {
    std::uint64_t last_tick;  // of the one note's end
    std::uint64_t bars, loop_to;
  };
  // A note that ends exactly on a bar line does not open another bar: an end at 7680 makes 4 bars.
  // With 3 bars the loop ends at 4, while with 9 it is held at 5.
  for (const Case& c : {Case{480, 1, 2}, Case{1920 * 3 - 1, 3, 4}, Case{1920 * 4, 4, 5}, Case{1920 * 9, 9, 5}}) {
    SCOPED_TRACE(c.last_tick);
    EditorRig rig;
    song_format::Song song;  // no tempo event
    song.set_notes(0, {{0, c.last_tick, 60, 100, 0}});
    const fs::path file = rig.folder() / "plain.mid";
    const auto bytes = song.write();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(rig.editor.open_song(file));
    EXPECT_EQ(bar_count(*rig.editor.song.song), c.bars);
    EXPECT_EQ(rig.editor.song.loop_to, c.loop_to);
    EXPECT_EQ(rig.editor.messages.back(),
              fmt::format("Песня {} открыта: SMF 0, PPQ 480, тактов {}, темп 120, дорожек с нотами 1", file.string(),
                          c.bars));
    EXPECT_FALSE(modified(rig.editor.song)) << "an opened song counts as saved";
  }
}

}  // namespace
}  // namespace style_editor::song
