// How an address becomes the target of a request, without the network.
#include <gtest/gtest.h>

#include "http/RequestAddress.h"

namespace {

struct AddressCase {
  const char* url;
  const char* transferAddress;  // nullptr: the address cannot be fetched
  const char* objectPath;
};

TEST(RequestAddress, TellsTheSchemeAnAddressNames) {
  using http::AddressScheme;
  const struct {
    const char* address;
    AddressScheme scheme;
  } cases[] = {
      {"http://h/1.jpg", AddressScheme::Http},
      {"https://h/1.jpg", AddressScheme::Http},
      {"HTTPS://h/1.jpg", AddressScheme::Http},
      {"hTtP://h", AddressScheme::Http},
      {"http://", AddressScheme::Http},  // the host is the caller's to judge
      {"ftp://h/1.jpg", AddressScheme::Other},
      {"file:///etc/passwd", AddressScheme::Other},
      {"httpx://h/", AddressScheme::Other},
      {"svn+ssh://h/", AddressScheme::Other},
      {"1http://h/", AddressScheme::Other},
      // No scheme: only the first "://" counts, after scheme characters alone.
      {"h/1.jpg", AddressScheme::None},
      {"//h/1.jpg", AddressScheme::None},
      {"h:8080/1.jpg", AddressScheme::None},
      {"://h/1.jpg", AddressScheme::None},
      {"http:/h/1.jpg", AddressScheme::None},
      {" http://h/1.jpg", AddressScheme::None},
      {"h/?next=ftp://x", AddressScheme::None},
      {"ftp:/x://y", AddressScheme::None},
      {"", AddressScheme::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(http::SchemeOf(c.address), c.scheme);
  }
}

TEST(RequestAddress, CanonicalisesAndCracksTheAddress) {
  const AddressCase cases[] = {
      {"http://photos.example/dir/p.jpg", "http://photos.example:80/dir/p.jpg", "/dir/p.jpg"},
      {"https://photos.example/p.jpg", "https://photos.example:443/p.jpg", "/p.jpg"},
      {"http://photos.example:8080/p.jpg", "http://photos.example:8080/p.jpg", "/p.jpg"},
      {"http://photos.example", "http://photos.example:80/", "/"},
      // Another scheme is asked of the same host over HTTP, at that scheme's port.
      {"ftp://photos.example/p.jpg", "http://photos.example:21/p.jpg", "/p.jpg"},
      {"gopher://photos.example/p.jpg", "http://photos.example:70/p.jpg", "/p.jpg"},
      {"made-up://photos.example/p.jpg", "http://photos.example:80/p.jpg", "/p.jpg"},
      // Trailing blanks go; spaces and bytes beyond ASCII are escaped, once.
      {"http://photos.example/my photo.jpg \t\r\n", "http://photos.example:80/my%20photo.jpg",
       "/my%20photo.jpg"},
      {"http://photos.example/a%20b.jpg", "http://photos.example:80/a%20b.jpg", "/a%20b.jpg"},
      {"http://photos.example/\xd5\xd5\xc6\xac.jpg", "http://photos.example:80/%d5%d5%c6%ac.jpg",
       "/%d5%d5%c6%ac.jpg"},
      {"http://photos.example/a/./b/../../c/p.jpg?size=big&n=1#top",
       "http://photos.example:80/c/p.jpg?size=big&n=1", "/c/p.jpg?size=big&n=1"},
      {"http://user:secret@photos.example/p.jpg", "http://photos.example:80/p.jpg", "/p.jpg"},
      {"", nullptr, nullptr},
      {"   ", nullptr, nullptr},
      {"photos.example/p.jpg", nullptr, nullptr},
      {"file:///etc/passwd", nullptr, nullptr},
      {"http://photos.example/a\r\nX-Injected: 1", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto address = http::ParseAddress(c.url);
    if (!c.transferAddress) {
      EXPECT_FALSE(address.has_value());
      continue;
    }
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(http::TransferAddress(*address), c.transferAddress);
    EXPECT_EQ(address->objectPath, c.objectPath);
  }
}

TEST(RequestAddress, KeepsTheCredentialsApart) {
  const auto address = http::ParseAddress("https://me%40home:p%3Ass@photos.example/p.jpg");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->userName, "me@home");
  EXPECT_EQ(address->password, "p:ss");
  EXPECT_TRUE(address->secure);
}

}  // namespace
