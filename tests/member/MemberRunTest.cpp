// Which links of a member's page are offered as albums, and the run file
// that lets a run go on after a stop.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/member/AlbumLinks.h"
#include "app/member/MemberRunList.h"

namespace {

// Keeps the order of the links, so comparing the result with a literal list checks the order as
// well as the content.
std::vector<std::string> Addresses(const std::vector<PageLink>& links) {
  std::vector<std::string> addresses;
  addresses.reserve(links.size());
  for (const PageLink& link : links) addresses.push_back(link.address);
  return addresses;
}

// Entry i belongs to the same link as entry i of Addresses(), so the two expected lists in a test
// can be read side by side.
std::vector<bool> Ticks(const std::vector<PageLink>& links) {
  std::vector<bool> ticks;
  ticks.reserve(links.size());
  for (const PageLink& link : links) ticks.push_back(link.ticked);
  return ticks;
}

TEST(AlbumLinksTest, TheSitesLinksInPageOrderWithTheUsualPatternTicked) {
  const std::vector<PageLink> links = {
      {"http://127.0.0.1:8/10002/profile", "Yoomap · 10002 的主页"},
      {"http://127.0.0.1:8/login?back=/10002/albums", "登录"},
      {"http://127.0.0.1:8/10002/album/b1", "春天"},
      {"http://127.0.0.1:8/10002/album/b2#top", "夏天"},
      {"http://127.0.0.1:8/10002/album/b2", "夏天 again"},  // the same page once
      {"http://127.0.0.1:8/10002/albums#more", "more"},     // the page itself
      {"https://127.0.0.1:8/10002/album/b3", "秋天"},       // the same host over https
      {"http://other.example/10002/album/b9", "elsewhere"},
      {"ftp://127.0.0.1:8/10002/album/b8", "not the web"},
      {"javascript:void(0)", "script"},
      {"http://127.0.0.1:8/help", "帮助"},
  };
  const std::vector<PageLink> kept = SiteLinks("http://127.0.0.1:8/10002/albums", links);
  // The b2 link was given as b2#top and is expected without its fragment. That is also why the
  // later plain b2 counts as a repeat, and why albums#more counts as the page itself.
  EXPECT_EQ(Addresses(kept), (std::vector<std::string>{
                                 "http://127.0.0.1:8/10002/profile",
                                 "http://127.0.0.1:8/login?back=/10002/albums",
                                 "http://127.0.0.1:8/10002/album/b1",
                                 "http://127.0.0.1:8/10002/album/b2",
                                 "https://127.0.0.1:8/10002/album/b3",
                                 "http://127.0.0.1:8/help",
                             }));
  // The https link is ticked along with the http ones, because a pattern leaves out the scheme.
  // Profile, login and help stay in the list unticked, so the user can still choose them.
  EXPECT_EQ(Ticks(kept), (std::vector<bool>{false, false, true, true, true, false}));
  EXPECT_EQ(kept[2].text, "春天");
}

TEST(AlbumLinksTest, NoPatternSharedByTwoLinksTicksNothing) {
  const std::vector<PageLink> kept =
      SiteLinks("http://h/p", {{"http://h/a", ""}, {"http://h/b/1", ""}, {"http://h/c/2/d", ""}});
  EXPECT_EQ(Ticks(kept), (std::vector<bool>{false, false, false}));
  // Without a page address that can be read there is no site to compare links with, so the result
  // is empty even for a valid link.
  EXPECT_TRUE(SiteLinks("not an address", {{"http://h/a", ""}}).empty());
}

// One digit is enough to turn a whole segment into a star: b4 becomes *, not b*. The host is
// lowercased and keeps its port, while user info, query and scheme are dropped. A trailing slash
// stays, a missing path becomes /, and an address that is not a web one gives an empty pattern.
TEST(AlbumLinksTest, PatternsWriteSegmentsWithDigitsAsAStar) {
  const struct {
    const char* address;
    const char* pattern;
  } cases[] = {
      {"http://H:8/10002/album/b4?x=1", "h:8/*/album/*"},
      {"https://user:pw@h/photo/albums/", "h/photo/albums/"},
      {"http://h", "h/"},
      {"http://h/?page=2", "h/"},
      {"mailto:a@h", ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.address);
    EXPECT_EQ(AddressPattern(each.address), each.pattern);
  }
}

TEST(MemberRunListTest, TheTextComesBackAsItWasWritten) {
  // Each album has a different state, so a state word that was written or read wrongly would show
  // in the loop below.
  MemberRunList list{"http://h/7/albums",
                     true,
                     {{"http://h/7/album/1", RunAlbumState::Saved},
                      {"http://h/7/album/2", RunAlbumState::AwaitingAnswer},
                      {"http://h/7/album/3", RunAlbumState::Failed},
                      {"http://h/7/album/4", RunAlbumState::NotAnAlbum},
                      {"http://h/7/album/5", RunAlbumState::Waiting}}};
  const auto read = ParseMemberRunText(MemberRunText(list));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->pageAddress, list.pageAddress);
  EXPECT_TRUE(read->autoScroll);
  // Must stop the test on a mismatch, since the loop indexes five entries.
  ASSERT_EQ(read->albums.size(), 5U);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(read->albums[i].state, list.albums[i].state);
  // A run that goes on takes up failed albums again as well as the waiting and unanswered ones.
  // Saved albums and pages that are not albums are left out, and the order of the list is kept.
  EXPECT_EQ(
      read->AlbumsToGoOn(),
      (std::vector<std::string>{"http://h/7/album/2", "http://h/7/album/3", "http://h/7/album/5"}));
}

TEST(MemberRunListTest, TextsThatAreNoRunFileAreRefused) {
  // The texts cover an empty file, another version number, an unknown state word, an album line
  // without its address and a second page line. In the one cut short, only the final newline is
  // missing: a last line without it may be half an address, so the whole text is refused.
  const char* texts[] = {
      "",
      "vantoro-member-run 2\npage\thttp://h/\n",
      "vantoro-member-run 1\n",                                           // no page
      "vantoro-member-run 1\npage\thttp://h/\nalbum\tsaved\thttp://h/1",  // cut short
      "vantoro-member-run 1\npage\thttp://h/\nalbum\tdone\thttp://h/1\n",
      "vantoro-member-run 1\npage\thttp://h/\nalbum\tsaved\n",
      "vantoro-member-run 1\npage\thttp://h/\npage\thttp://h/2\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseMemberRunText(text));
  }
}

TEST(MemberRunListTest, TheRunIsKeptInTheUsersDataFolderAndForgotten) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("member-run-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  // Has to come before the first run file call, or the test would work on the run file of whoever
  // runs it.
  ASSERT_EQ(setenv("XDG_DATA_HOME", home.c_str(), 1), 0);
  EXPECT_EQ(MemberRunPath(), (home / "vantoro" / "member-run.txt").string());
  EXPECT_FALSE(ReadMemberRun());

  MemberRunList list{"http://h/7/albums", false, {{"http://h/7/album/1", RunAlbumState::Waiting}}};
  ASSERT_TRUE(WriteMemberRun(list));
  // The second write goes over an existing file, and the read below must give the new state, not
  // the first one.
  list.albums[0].state = RunAlbumState::Saved;
  ASSERT_TRUE(WriteMemberRun(list));
  const auto read = ReadMemberRun();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->albums.at(0).state, RunAlbumState::Saved);
  // Only the run file itself is in the folder: the write leaves no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "vantoro"),
                          std::filesystem::directory_iterator()),
            1);

  // An address that would split a line is refused, and the kept run stays.
  EXPECT_FALSE(WriteMemberRun({"http://h/7/albums", false, {{"http://h/x\nalbum\tsaved\tz"}}}));
  EXPECT_TRUE(ReadMemberRun());

  EXPECT_TRUE(ForgetMemberRun());
  EXPECT_FALSE(ReadMemberRun());
  // Forgetting when there is no run file also counts as success, so callers need not check for one
  // first.
  EXPECT_TRUE(ForgetMemberRun());
  std::filesystem::remove_all(home);
}

}  // namespace
