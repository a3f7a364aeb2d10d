/*
 * Turns a member run's list into tab-split lines of text and back, and keeps that text in one
 * file. Saving checks the addresses, builds the text and replaces the file; loading reads the
 * whole file and parses it line by line. Both directions share the first line and the table of
 * state words, so renaming either makes files already on disk unreadable. Parsing is all or
 * nothing: one line it does not know rejects the whole list.
 */
#include "app/member/MemberRunList.h"

#include <array>
#include <span>
#include <utility>

#include "platform/FileRead.h"
#include "platform/Files.h"
#include "platform/UserFolders.h"

namespace {

constexpr std::string_view kFirstLine = "vantoro-member-run 1";
// A run of many thousand albums stays far below this.
constexpr std::size_t kLongestRunFile = 16 << 20;

// A state added to the enum needs a row here, and the array size must match: a row left unfilled
// would pair an empty word with the enum's zero value.
constexpr std::array<std::pair<RunAlbumState, std::string_view>, 6> kStateWords{{
    {RunAlbumState::Waiting, "waiting"},
    {RunAlbumState::Saved, "saved"},
    {RunAlbumState::AwaitingAnswer, "awaiting-answer"},
    {RunAlbumState::Failed, "failed"},
    {RunAlbumState::NotAnAlbum, "not-an-album"},
    {RunAlbumState::Declined, "declined"},
}};

std::string_view StateWord(RunAlbumState state) {
  for (const auto& [each, word] : kStateWords) {
    if (each == state) return word;
  }
  // Reached only by a state without a row; as "waiting" its album is read again, not dropped.
  return "waiting";
}

std::optional<RunAlbumState> StateOfWord(std::string_view word) {
  for (const auto& [state, each] : kStateWords) {
    if (each == word) return state;
  }
  return std::nullopt;
}

// An address fits a line of the file when it holds no tab or line break.
bool FitsALine(std::string_view address) {
  // A tab would add a field and a line feed would end the line early. Empty is refused too,
  // because the parser takes an empty page address as "no page line yet".
  return !address.empty() && address.find_first_of("\t\r\n") == std::string_view::npos;
}

// The fields of one line, split at each tab.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    // Without a tab left, substr has taken the rest, so even an empty line gives one field:
    // "album\tsaved\tx" gives three, "scroll" one.
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

std::vector<std::string> MemberRunList::AlbumsToGoOn() const {
  std::vector<std::string> addresses;
  for (const RunAlbum& album : albums) {
    // Failed and AwaitingAnswer albums are read again along with Waiting ones.
    if (album.state != RunAlbumState::Saved && album.state != RunAlbumState::NotAnAlbum &&
        album.state != RunAlbumState::Declined) {
      addresses.push_back(album.address);
    }
  }
  return addresses;
}

std::string MemberRunText(const MemberRunList& list) {
  std::string text(kFirstLine);
  text += "\npage\t" + list.pageAddress + "\n";
  if (list.autoScroll) text += "scroll\n";
  for (const RunAlbum& album : list.albums) {
    text += "album\t";
    text += StateWord(album.state);
    text += "\t" + album.address + "\n";
  }
  return text;
}

std::optional<MemberRunList> ParseMemberRunText(std::string_view text) {
  MemberRunList list;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // a file cut short
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kFirstLine) return std::nullopt;
      first = false;
      continue;
    }
    const std::vector<std::string_view> fields = Fields(line);
    // The size test comes first so that fields[1] exists; a second page line falls through to the
    // rejection.
    if (fields.size() == 2 && fields[0] == "page" && list.pageAddress.empty() &&
        FitsALine(fields[1])) {
      list.pageAddress = fields[1];
    } else if (fields.size() == 1 && fields[0] == "scroll") {
      list.autoScroll = true;
    } else if (fields.size() == 3 && fields[0] == "album" && FitsALine(fields[2])) {
      const std::optional<RunAlbumState> state = StateOfWord(fields[1]);
      if (!state) return std::nullopt;
      list.albums.push_back({std::string(fields[2]), *state});
    } else {
      return std::nullopt;
    }
  }
  // `first` is still true only for an empty text. A list without albums is accepted.
  if (first || list.pageAddress.empty()) return std::nullopt;
  return list;
}

std::string MemberRunPath() { return platform::UserDataDirectory() + "/vantoro/member-run.txt"; }

std::optional<MemberRunList> ReadMemberRun() {
  const std::optional<std::string> text = platform::ReadWholeFile(MemberRunPath(), kLongestRunFile);
  if (!text) return std::nullopt;
  return ParseMemberRunText(*text);
}

bool WriteMemberRun(const MemberRunList& list) {
  // Checked before the disk is touched, so a refused list leaves the earlier file as it was.
  if (!FitsALine(list.pageAddress)) return false;
  for (const RunAlbum& album : list.albums) {
    if (!FitsALine(album.address)) return false;
  }
  if (!platform::CreateFolders(platform::UserDataDirectory() + "/vantoro")) return false;
  const std::string text = MemberRunText(list);
  return platform::WriteFileAtomically(
      MemberRunPath(), std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

bool ForgetMemberRun() {
  // A path that does not exist counts as forgotten, whatever the removal returned.
  return platform::RemoveFile(MemberRunPath()) || !platform::PathExists(MemberRunPath());
}
