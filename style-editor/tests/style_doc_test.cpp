/*
 * Runs the document's file operations (open, save, save as, the overwrite question and the file
 * dialog) against real files in a temporary folder. The fixture owns the document, settings,
 * messages and problems, and files() lends them to a DocFiles view, which is usually built for a
 * single call. An operation leaves its result in those fields or on disk, and the tests read it
 * there. Saving is tested most closely: a finding the style was opened with must not stop a save,
 * while a new one must refuse it and leave the file untouched.
 */
#include "style-editor/style_doc.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/doc_paths.h"
#include "editing/quantize_commands.h"
#include "style-engine/style_data.h"
#include "tests/support/files.h"
#include "tests/support/shared_files.h"
#ifndef _WIN32
#include "tests/support/fifo.h"
#endif

namespace style_editor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using kelvane::testing::read_bytes;

// The editor's document fields, with its installing step and a scripted file dialog.
class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvane::testing::fresh_temp_dir("style-doc");
    settings_file = SettingsFile(dir_ / "styles.json");
  }
  // The error_code overload reports a failed removal instead of throwing, so a leftover folder
  // does not fail the test.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Most tests drop the view after one operation and then look at doc, problems, overwrite_path or
  // messages, so whatever an operation changes has to land in the fixture's fields and not in the
  // view.
  DocFiles files() {
    DocFiles view{doc, problems, overwrite_path, settings, settings_file, messages, {}, {}};
    view.install = [this](StyleDoc installed) {
      // The player data is built before the move, because installed.style is no longer usable
      // afterwards. Its pattern count and tempo are what the open message reports.
      const auto data = style_engine::StyleData::from_style_with(installed.style, {});
      doc = std::move(installed);
      problems.clear();
      return DocFiles::Installed{data.patterns.size(), data.tempo_bpm};
    };
    view.dialog = [this](const platform::FileDialog& request) -> common::Result<std::optional<fs::path>> {
      // The request is recorded before the answer is looked up, so a dialog that fails can still
      // be inspected.
      requests.push_back(request);
      if (answers.empty()) return common::Error("no dialog program");
      // The answer is copied out first, since pop_front destroys the element that front() refers
      // to.
      auto answer = answers.front();
      answers.pop_front();
      return answer;
    };
    return view;
  }

  // A fixture style copied into the test's folder.
  fs::path copy_fixture(const std::string& name) {
    const fs::path copy = dir_ / name;
    kelvane::testing::copy_fixture("styles/" + name, copy);
    return copy;
  }

  // The last message, taken.
  std::string last_message() {
    // EXPECT does not stop the function, so the early return below is what keeps back() from being
    // called on an empty vector.
    EXPECT_FALSE(messages.empty());
    if (messages.empty()) return "";
    std::string text = messages.back();
    // Drops the older messages too, so a later check that messages is empty speaks only of what
    // came after this call.
    messages.clear();
    return text;
  }

  // One note of the first part that has notes in "Main A" gets another velocity, as one undo step.
  void edit_one_note() {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(doc);
    auto& style = doc->style;
    for (std::size_t s = 0; s < style.sections.size(); ++s) {
      if (style.sections[s].name != "Main A") continue;
      // Channels count from zero here: 8 is the one a user sees as 9, and 15 is 16.
      for (std::uint8_t part = 8; part < 16; ++part) {
        auto notes = style.notes(s, part);
        if (notes.empty()) continue;
        // The new velocity differs from the old one whatever that was, so the edit is a real
        // change even when repeated: 100 becomes 1, and the next call makes that 2. Zero is
        // avoided because MIDI reads a Note On with velocity 0 as a Note Off.
        notes.front().vel = notes.front().vel == 1 ? 2 : 1;
        doc->history.edit(style, "велосити", [&](sty_format::Style& st) { ASSERT_TRUE(st.set_notes(s, part, notes)); });
        return;
      }
    }
    FAIL() << "no notes in Main A";
  }

  fs::path dir_;
  std::optional<StyleDoc> doc;
  // What refused a save, in full sentences. Installing another document empties it, so old
  // refusals do not stay beside a new style.
  std::vector<std::string> problems;
  // The existing file that save_as_dialog wants to replace, kept until overwrite_replace or
  // overwrite_cancel settles it. It has to outlive the view, because the answer comes through a
  // later files() call.
  std::optional<fs::path> overwrite_path;
  Settings settings;
  SettingsFile settings_file{""};  // in the test's folder from SetUp on
  std::vector<std::string> messages;
  std::vector<platform::FileDialog> requests;
  // One entry is used up per dialog. An entry holding nullopt plays a user who cancels; an empty
  // queue plays a dialog that could not be shown.
  std::deque<std::optional<fs::path>> answers;
};

// A fixture and the numbers its open message must show.
struct RealStyle {
  const char* file;
  std::size_t sections;
  double tempo;
};

TEST_F(DocTest, RealStylesOpenEditSaveAndReopen) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const std::vector<RealStyle> styles = {{"16beat.S556.prs", 15, 80},
                                         {"AfroCuban.S730.prs", 15, 200},
                                         {"Cantabile.prs", 15, 120},
                                         {"JazzWaltzMed.S351.sst", 15, 180},
                                         {"LingusFunk.S066.sty", 15, 90}};
  // The steps inside the loop build on one another: each starts from the document, the file and
  // the backup that the step before it left.
  for (const auto& real : styles) {
    SCOPED_TRACE(real.file);
    const fs::path path = copy_fixture(real.file);
    // Taken before anything is opened, as the yardstick for both the unchanged copy and the
    // backup.
    const Bytes original = read_bytes(path);

    files().open(path);
    EXPECT_EQ(last_message(),
              fmt::format("Стиль {} открыт: SFF1, секций {}, темп {:.0f}", path.string(), real.sections, real.tempo));
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->modified());
    EXPECT_EQ(settings.last_file, path);

    // Saved unchanged to a new path: the same bytes, no backup.
    const fs::path copy = dir_ / "copy.sty";
    files().save_to(copy);
    EXPECT_EQ(last_message(), fmt::format("Стиль сохранён: {}", copy.string()));
    EXPECT_EQ(read_bytes(copy), original);
    EXPECT_FALSE(fs::exists(dir_ / "copy.sty.bak"));

    // One edit makes it modified, its undo not, its redo again.
    edit_one_note();
    EXPECT_TRUE(doc->modified());
    ASSERT_TRUE(doc->history.undo(doc->style));
    EXPECT_FALSE(doc->modified());
    ASSERT_TRUE(doc->history.redo(doc->style));
    EXPECT_TRUE(doc->modified());

    // Saved over itself: the old bytes go to ".bak" once; findings the file shipped with do not block the save.
    files().save_to(path);
    EXPECT_EQ(last_message(), fmt::format("Стиль сохранён: {} (прежний файл — рядом, .bak)", path.string()));
    EXPECT_FALSE(doc->modified());
    EXPECT_EQ(read_bytes(fs::path(path.string() + ".bak")), original);
    // Comparing the style read back from disk with the one in memory shows that the edited note
    // survived writing and reading.
    const auto reread = read_style(path);
    ASSERT_TRUE(reread.ok()) << reread.error().chain();
    EXPECT_EQ(reread->style, doc->style);
    // This second edit makes the file's present content differ from the first backup. If the
    // second save renewed ".bak", it would hold the once-edited style and the comparison with the
    // original bytes would fail.
    edit_one_note();
    files().save_to(path);
    EXPECT_EQ(last_message(), fmt::format("Стиль сохранён: {} (прежний файл — рядом, .bak)", path.string()));
    EXPECT_EQ(read_bytes(fs::path(path.string() + ".bak")), original) << "the oldest backup stays";

    // A fault it did not have refuses the save and writes nothing.
    const Bytes saved = read_bytes(path);
    // The style had a Main A when it was opened, so its absence is a new finding and not one of
    // the known ones.
    doc->history.edit(doc->style, "удалить секцию", [](sty_format::Style& style) {
      std::erase_if(style.sections, [](const auto& section) { return section.name == "Main A"; });
    });
    files().save_to(path);
    const std::string refused = last_message();
    EXPECT_TRUE(refused.starts_with("Стиль не сохранён: ")) << refused;
    // The message is searched for the core phrase only, while the problems list must hold the
    // whole sentence, including the note in brackets.
    EXPECT_NE(refused.find("нет секции Main A"), std::string::npos) << refused;
    const std::string no_main_a = "нет секции Main A (некоторые инструменты такой стиль не загрузят)";
    EXPECT_NE(std::find(problems.begin(), problems.end(), no_main_a), problems.end());
    EXPECT_EQ(read_bytes(path), saved);
    EXPECT_EQ(doc->path, path);

    // The next start reopens the saved file.
    EXPECT_EQ(SettingsFile(dir_ / "styles.json").load().last_file, path);
    // copy.sty is the same name for each fixture. If it stayed, the next round's first save would
    // find a file there, make a backup and report it, against what that step expects.
    fs::remove(path);
    fs::remove(fs::path(path.string() + ".bak"));
    fs::remove(copy);
    doc.reset();
    problems.clear();
  }
}

TEST_F(DocTest, ProblemsTheStyleCameWithAreShownButDoNotBlock) {
  KELVANE_REQUIRE_FIXTURES("styles");
  sty_format::Style style = read_style(kelvane::testing::fixture("styles/Cantabile.prs"))->style;
  style.end_of_track->tick = 0;  // "End of Track раньше последнего события"
  const fs::path path = dir_ / "old.sty";
  // opened() takes stock of the findings the style has at this moment, so the tick has to be
  // spoiled before this line for the fault to count as known.
  doc = StyleDoc::opened(style, path);
  const auto known = doc->known_problems;
  ASSERT_NE(std::find(known.begin(), known.end(), "End of Track раньше последнего события"), known.end());

  // Nothing exists at this path yet, which is why the expected message has no part about a backup.
  files().save_to(path);
  EXPECT_EQ(last_message(), fmt::format("Стиль сохранён: {}", path.string()));
  EXPECT_TRUE(problems.empty()) << "no save was refused";
  EXPECT_EQ(doc->saved_problems, known) << "the saved file keeps them";

  // Adds a second fault beside the old one, so the refusal has to tell the two apart: both are
  // present, but only the type of the MIDI file is new.
  doc->history.edit(doc->style, "формат", [](sty_format::Style& s) { s.format = 1; });
  files().save_to(path);
  const std::string refused = last_message();
  EXPECT_TRUE(refused.starts_with("Стиль не сохранён: MIDI-файл должен быть типа 0")) << refused;
  EXPECT_EQ(refused.find("End of Track"), std::string::npos) << "only the fresh problem is named: " << refused;
  const std::vector<std::string> fresh{"MIDI-файл должен быть типа 0 с одной дорожкой (сейчас тип 1, дорожек 1)"};
  EXPECT_EQ(problems, fresh) << "what refused the save";
  EXPECT_EQ(doc->known_problems, known);
  EXPECT_EQ(doc->saved_problems, known) << "the file is as it was saved";
}

// A finding the file came with goes with an edit, comes back with its undo, and still does not block the save.
TEST_F(DocTest, AFindingBroughtBackByAnUndoDoesNotBlockTheSave) {
  KELVANE_REQUIRE_FIXTURES("styles");
  enum class Edit { LevelVelocity, Transpose };
  struct Case {
    const char* file;
    Edit edit;
  };
  // The two edits take different routes to the same effect: one goes through the quantize command,
  // the other rewrites the notes itself with write_notes. One fixture is run through both.
  const Case cases[] = {{"AfroCuban.S730.prs", Edit::LevelVelocity},
                        {"Cantabile.prs", Edit::LevelVelocity},
                        {"JazzWaltzMed.S351.sst", Edit::LevelVelocity},
                        {"JazzWaltzMed.S351.sst", Edit::Transpose}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.file, c.edit == Edit::Transpose ? "transpose" : "velocity"));
    const fs::path path = copy_fixture(c.file);
    const Bytes original = read_bytes(path);
    files().open(path);
    ASSERT_TRUE(doc);
    messages.clear();
    // A finding of notes without Note Off that an edit of one part's notes takes away: it writes them with their
    // Note Offs.
    auto& style = doc->style;
    const std::string prefix = "в секции ", suffix = " есть ноты без Note Off";
    std::string finding;
    bool gone = false;
    // Looks for a known finding of this kind and a part whose edit removes it. Cutting prefix and
    // suffix off the sentence leaves the section's name: "в секции Main B есть ноты без Note Off"
    // gives "Main B". All lengths are in bytes, so the Cyrillic text needs no special care.
    for (const auto& known : doc->known_problems) {
      if (gone || !known.starts_with(prefix) || !known.ends_with(suffix)) continue;
      const std::string name = known.substr(prefix.size(), known.size() - prefix.size() - suffix.size());
      const auto section = std::size_t(
          std::find_if(style.sections.begin(), style.sections.end(), [&](const auto& s) { return s.name == name; }) -
          style.sections.begin());
      for (std::uint8_t part = 0; part < 8 && !gone; ++part) {
        // Here part runs from 0 to 7 within the style, unlike the channel numbers in
        // edit_one_note; target.channel() gives the number that style.notes takes.
        const StylePart target{OpenStyle{doc->style, doc->history}, section, part, messages};
        if (c.edit == Edit::LevelVelocity) {
          quantize::level_velocity(target, quantize::VelocityLevel{}, {}, false);
        } else {
          auto notes = style.notes(section, target.channel());
          // The sum is computed as int before the cap, so key 127 stays 127 and does not leave the
          // MIDI range.
          for (auto& note : notes) note.key = std::uint8_t(std::min(note.key + 1, 127));
          if (!notes.empty()) target.write_notes("транспонировать", std::move(notes));
        }
        const auto now = style.validate();
        // The finding counts as gone when its exact sentence is missing from a fresh validate();
        // other findings may remain.
        gone = std::find(now.begin(), now.end(), known) == now.end();
        if (gone) {
          finding = known;
        } else {
          // A try that did not help is taken back, so the successful edit ends up as the only step
          // and the single undo further down reaches the style as opened.
          doc->history.undo(style);
        }
      }
    }
    ASSERT_TRUE(gone) << "no part's edit took the finding away";
    messages.clear();

    files().save_to(path);
    EXPECT_EQ(last_message(), fmt::format("Стиль сохранён: {} (прежний файл — рядом, .bak)", path.string()));
    ASSERT_TRUE(doc->history.undo(style));
    EXPECT_EQ(style.write(), original) << "the undo brings back the style as opened";
    // The finding is back, although the file written a moment ago did not have it. Comparing with
    // the last save alone would therefore refuse here; what the style was opened with has to count
    // as well.
    files().save_to(path);
    EXPECT_EQ(last_message(), fmt::format("Стиль сохранён: {} (прежний файл — рядом, .bak)", path.string()));
    EXPECT_EQ(read_bytes(path), original);

    // A finding it never had still refuses the save.
    doc->history.edit(style, "формат", [](sty_format::Style& s) { s.format = 1; });
    files().save_to(path);
    const std::string refused = last_message();
    EXPECT_TRUE(refused.starts_with("Стиль не сохранён: MIDI-файл должен быть типа 0")) << refused;
    EXPECT_EQ(refused.find(finding), std::string::npos) << refused;
    EXPECT_EQ(read_bytes(path), original);

    fs::remove(path);
    fs::remove(fs::path(path.string() + ".bak"));
    doc.reset();
    problems.clear();
  }
}

TEST_F(DocTest, OpenRefusesWhatIsNotAStyleFile) {
  KELVANE_REQUIRE_FIXTURES("styles");
  files().open(copy_fixture("Cantabile.prs"));
  const auto before = doc->path;
  settings.last_file = before;
  messages.clear();

  const fs::path missing = dir_ / "нет.sty";
  files().open(missing);
  // The path appears twice because the outer sentence names the style and the inner error names
  // the file again.
  EXPECT_EQ(last_message(), fmt::format("Стиль {0} не открылся: {0}: No such file or directory", missing.string()));

#ifndef _WIN32  // FIFOs in the file system are POSIX
  const fs::path fifo_path = dir_ / "pipe.sty";
  // Opening a pipe for reading can block until somebody writes to it, so the kind of file has to
  // be settled before any read.
  kelvane::testing::Fifo fifo(fifo_path);
  files().open(fifo_path);
  EXPECT_EQ(last_message(), fmt::format("Стиль {0} не открылся: {0}: не обычный файл", fifo_path.string()));
#endif

  const fs::path huge = dir_ / "huge.sty";
  std::ofstream(huge).put('M');
  // One byte over the limit: 64 MB is 67108864 bytes, so the file gets 67108865. The count is
  // widened before the shift so that the arithmetic is done in the type resize_file takes.
  fs::resize_file(huge, (std::uintmax_t{kStyleFileLimitMb} << 20) + 1);
  files().open(huge);
  EXPECT_EQ(last_message(), fmt::format("Стиль {0} не открылся: {0}: файл больше 64 МБ", huge.string()));

  const fs::path garbage = dir_ / "text.sty";
  // The temporary stream closes at the end of the statement, so the text is on disk before open
  // reads it.
  std::ofstream(garbage) << "not a style";
  files().open(garbage);
  const std::string text = last_message();
  // Only the beginning is compared, as the reason after it belongs to the parser.
  EXPECT_TRUE(text.starts_with(fmt::format("Стиль {} не открылся: ", garbage.string()))) << text;

  EXPECT_EQ(doc->path, before) << "the open document stays";
  EXPECT_EQ(settings.last_file, before);
}

// The replaced install step returns 3 and 96.4, unlike the 15 sections and tempo 120 this fixture
// gives elsewhere. The message must follow the returned numbers, with 96.4 rounded to 96.
TEST_F(DocTest, OpenMessageShowsTheInstalledDataWithoutDecimals) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const fs::path path = copy_fixture("Cantabile.prs");
  auto view = files();
  view.install = [this](StyleDoc installed) {
    doc = std::move(installed);
    return DocFiles::Installed{3, 96.4};
  };
  view.open(path);
  EXPECT_EQ(last_message(), fmt::format("Стиль {} открыт: SFF1, секций 3, темп 96", path.string()));
}

// A style without such a section gets the "no marker" text. With SInt, SFF2 and SFF1 in that
// order, SInt is passed over and SFF2 is the answer.
TEST_F(DocTest, KindTextNamesTheMarker) {
  sty_format::Style style;
  EXPECT_EQ(kind_text(style), "без маркера SFF");
  style.sections = {{"SInt", {}, 0}, {"SFF2", {}, 0}, {"SFF1", {}, 0}};
  EXPECT_EQ(kind_text(style), "SFF2");
}

// A created document counts as modified without a single edit, since no file holds it yet.
TEST_F(DocTest, NewStyleStaysModifiedUntilSaved) {
  const StyleDoc created = StyleDoc::created(sty_format::Style{});
  EXPECT_TRUE(created.modified());
  EXPECT_FALSE(created.path);
}

// The document's own path decides both name and folder if there is one. Otherwise the name comes
// from the style, or is NewStyle, and the folder from the last file, provided that path has a
// folder part.
TEST_F(DocTest, SaveAsProposesANameAndAStartFolder) {
  struct Case {
    const char* name;
    std::optional<fs::path> doc_path;
    std::optional<fs::path> last_file;
    std::string style_name;
    std::string file_name;
    std::optional<fs::path> folder;
  };
  const std::vector<Case> cases = {
      {"never saved, no name", std::nullopt, std::nullopt, "", "NewStyle.sty", std::nullopt},
      {"never saved, named, folder of the last file", std::nullopt, fs::path("/st/old.sty"), "Pop", "Pop.sty",
       fs::path("/st")},
      {"saved: its own name and folder", fs::path("/a/b/Rock.prs"), fs::path("/st/old.sty"), "Pop", "Rock.prs",
       fs::path("/a/b")},
      {"a bare last file gives no folder", std::nullopt, fs::path("old.sty"), "", "NewStyle.sty", std::nullopt},
      {"a name padded with zero bytes ends at the first", std::nullopt, std::nullopt,
       std::string("Pop ") + std::string(28, '\0'), "Pop.sty", std::nullopt},
      {"a name of zero bytes only", std::nullopt, std::nullopt, std::string(32, '\0'), "NewStyle.sty", std::nullopt},
  };
  for (const auto& c : cases) {
    sty_format::Style style;
    // An unnamed case gets no title event at all, which differs from a title made of zero bytes.
    if (!c.style_name.empty()) {
      sty_format::smf::TrackEvent title;
      // Meta type 3 is the track name in a Standard MIDI File. The bytes are copied by iterators,
      // so embedded zeros survive: "Pop " plus 28 zeros arrives as 32 bytes and must still propose
      // "Pop.sty".
      title.kind = sty_format::smf::Meta{0x03, {c.style_name.begin(), c.style_name.end()}};
      style.head.push_back(title);
    }
    doc = StyleDoc::created(style);
    // Setting the path by hand stands in for an earlier save, so the made-up folders need not
    // exist.
    doc->path = c.doc_path;
    settings.last_file = c.last_file;
    requests.clear();
    answers = {std::nullopt};
    files().save_as_dialog();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    const auto& request = requests.front();
    EXPECT_EQ(request.kind, platform::FileDialog::Kind::Save) << c.name;
    EXPECT_EQ(request.file_name, c.file_name) << c.name;
    EXPECT_EQ(request.folder, c.folder) << c.name;
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "Стиль Yamaha");
    EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"sty"});
    EXPECT_FALSE(request.confirm_overwrite) << "the tab's own question is the one the user answers";
    EXPECT_TRUE(messages.empty()) << "a cancel says nothing";
  }
}

// A free name is saved at once. A taken name only parks the path in overwrite_path, and nothing is
// written or said until the question is answered.
TEST_F(DocTest, SaveAsAsksBeforeReplacingAFile) {
  KELVANE_REQUIRE_FIXTURES("styles");
  files().open(copy_fixture("AfroCuban.S730.prs"));
  edit_one_note();
  messages.clear();
  const fs::path fresh = dir_ / "new.sty";
  answers = {fresh};
  files().save_as_dialog();
  EXPECT_EQ(last_message(), fmt::format("Стиль сохранён: {}", fresh.string()));
  EXPECT_FALSE(overwrite_path);

  const fs::path existing = dir_ / "there.sty";
  std::ofstream(existing) << "old";
  answers = {existing};
  files().save_as_dialog();
  EXPECT_EQ(overwrite_path, existing);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(overwrite_text(existing), fmt::format("Файл {} уже есть. Заменить? Прежний сохранится как .bak.",
                                                  existing.string()));
  files().overwrite_cancel();
  EXPECT_FALSE(overwrite_path);
  // The outer parentheses keep the commas of the braced list from being read as separate macro
  // arguments.
  EXPECT_EQ(read_bytes(existing), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(doc->path, fresh);

  // The same choice as before the cancel, now answered with replace, which writes to the parked
  // path without showing the dialog again.
  answers = {existing};
  files().save_as_dialog();
  files().overwrite_replace();
  EXPECT_FALSE(overwrite_path);
  EXPECT_EQ(last_message(), fmt::format("Стиль сохранён: {} (прежний файл — рядом, .bak)", existing.string()));
  EXPECT_EQ(read_bytes(existing), doc->style.write());
  EXPECT_EQ(read_bytes(dir_ / "there.sty.bak"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(doc->path, existing);
  EXPECT_EQ(settings.last_file, existing);
}

TEST_F(DocTest, TheOpenDialogStartsInTheDocumentsFolder) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const fs::path first = copy_fixture("Cantabile.prs");
  answers = {first};
  const auto chosen = files().pick_file();
  EXPECT_EQ(chosen, first);
  // pick_file only returns the choice; the document changes in this separate call, so the next
  // dialog can start from its folder.
  if (chosen) files().open(*chosen);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, platform::FileDialog::Kind::Open);
  EXPECT_FALSE(requests[0].folder) << "no document: the dialog's own start";
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "Стиль Yamaha");
  EXPECT_EQ(requests[0].filters[0].extensions,
            (std::vector<std::string>{"sty", "prs", "bcs", "sst", "pcs", "pst", "fps"}));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->path, first);
  messages.clear();

  // The cancel uses up this one answer, so the following pick_file meets an empty queue and gets
  // the dialog's error.
  answers = {std::nullopt};
  EXPECT_FALSE(files().pick_file());
  EXPECT_EQ(requests[1].folder, dir_);
  EXPECT_TRUE(messages.empty());

  // A dialog that cannot be shown is said, not taken for a cancel.
  EXPECT_FALSE(files().pick_file());
  EXPECT_EQ(last_message(), "Окно выбора файла не открылось: no dialog program");
}

}  // namespace
}  // namespace style_editor
