// Typed addresses opened as a browser's address bar opens them.
#include <gtest/gtest.h>

#include "platform/BrowserAddress.h"

namespace {

TEST(BrowserAddressTest, PutsHttpInFrontOfAnAddressWithoutAScheme) {
  const struct {
    const char* typed;
    const char* opened;
  } cases[] = {
      {"example.com/x", "http://example.com/x"},
      {"127.0.0.1:8080/a", "http://127.0.0.1:8080/a"},
      {"localhost:8080/a", "http://localhost:8080/a"},
      {"localhost:8080", "http://localhost:8080"},
      {"//example.com/x", "http://example.com/x"},
      {"example.com/a:b", "http://example.com/a:b"},
      {"  example.com/x \t\n", "http://example.com/x"},
      {"http://example.com/x", "http://example.com/x"},
      {"HTTPS://example.com/", "HTTPS://example.com/"},
      {"about:blank", "about:blank"},
      {"file:///tmp/a.html", "file:///tmp/a.html"},
      {"data:text/html,<p>x", "data:text/html,<p>x"},
      {"view-source:http://example.com/", "view-source:http://example.com/"},
      {"mailto:", "mailto:"},
      {"1http://example.com/", "http://1http://example.com/"},
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(platform::BrowserAddress(c.typed), c.opened);
  }
}

}  // namespace
