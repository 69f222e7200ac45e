// Resolving links: the one-base resolver used for a page's links must give what the general
// resolver gives, for every reference.

#include "browser/static/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::url {
namespace {

// Each case is checked against both the free resolve function and a Resolver built on the case's
// base; both must give the expected string.
TEST(ResolverTest, ResolvesLinksAsTheGeneralResolverDoes) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  };
  // For example, "../up.html" against /a/b/c.html drops c.html, then steps up out of b, giving
  // /a/up.html. The empty reference gives back the base.
  const Case cases[] = {
      {"http://example.com/dir/page.html?q=1#top", "p2.html", "http://example.com/dir/p2.html"},
      {"http://example.com/dir/page.html", "biz/7?ref=list",
       "http://example.com/dir/biz/7?ref=list"},
      {"http://example.com/dir/page.html", "/biz/7", "http://example.com/biz/7"},
      {"http://example.com", "p2.html", "http://example.com/p2.html"},
      {"https://example.com:8443/a/", "go.html?u=%3Dhttp%3A%2F%2Fx&src=list",
       "https://example.com:8443/a/go.html?u=%3Dhttp%3A%2F%2Fx&src=list"},
      {"file:///tmp/site/page1.html", "page2.html", "file:///tmp/site/page2.html"},
      {"file:///tmp/site/page1.html", "map.html?q=3", "file:///tmp/site/map.html?q=3"},
      // Not plain paths: the general resolver's rules apply.
      {"http://example.com/a/b/c.html", "../up.html", "http://example.com/a/up.html"},
      {"http://example.com/a/b/c.html", "./here.html", "http://example.com/a/b/here.html"},
      {"http://example.com/a/b.html", " spaced name.html ",
       "http://example.com/a/spaced%20name.html"},
      {"http://example.com/a/b.html", "#part", "http://example.com/a/b.html#part"},
      {"http://example.com/a/b.html", "//other.example/x", "http://other.example/x"},
      {"http://example.com/a/b.html", "mailto:info@example.com", "mailto:info@example.com"},
      {"http://example.com/a/b.html", "javascript:next()", "javascript:next()"},
      {"http://example.com/a/b.html", "caf\xC3\xA9.html", "http://example.com/a/caf%C3%A9.html"},
      {"http://example.com/a/b.html", "", "http://example.com/a/b.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    EXPECT_EQ(resolve(c.base, c.reference), c.expected);
    // The Resolver is a temporary here, built afresh for each case.
    EXPECT_EQ(Resolver(c.base).resolve(c.reference), c.expected);
  }
}

// Every reference built from the pieces below, against bases of each kind: the joins the
// resolver makes by itself must equal the general resolver's answers byte for byte.
TEST(ResolverTest, AgreesWithTheGeneralResolverOnManyReferences) {
  // The bases include ones that are not plain http or file paths: an upper-case host with the
  // default port, user info, a percent-encoded slash, about:blank, text that is no URL, and the
  // empty string. For each of them the Resolver must still match the general answer.
  const std::vector<std::string> bases = {
      "http://example.com/dir/page.html?q=1#top",
      "https://Example.com:443/a/b/",
      "http://example.com",
      "http://user@example.com:8080/~me/x.php",
      "file:///tmp/site/page1.html",
      "file:///tmp/my%20dir/p.html",
      "http://example.com/a%2Fb/c.html",
      "about:blank",
      "not a url",
      "",
  };
  // 10 bases × 10 starts × 25 paths × 12 tails make 30,000 references. Starts and tails turn a
  // plain path into rooted, network, query-only, fragment-only and dot-segment forms.
  const std::vector<std::string> starts = {"", "/", "//", "?", "#", ".", "..", "./", "../", " "};
  const std::vector<std::string> paths = {
      "p2.html",  "biz/7", "a/./b", "a/../b",   "a//b", "x.",  "..x",  "~me", "a;b=c,d",
      "!$&'()*+", "@home", "-_.~",  "%2e%2e/x", "%41",  "a b", "a\\b", "a:b", "\xC3\xA9",
      "a\tb",     "<x>",   "a|b",   "a^b",      "{x}",  "`x`", "a\"b",
  };
  const std::vector<std::string> tails = {"",       "?",     "?a=1&b=2", "?u=%3Dhttp%3A%2F%2F",
                                          "?a?b:c", "#frag", "?q#f",     "?a b",
                                          "/",      "/.",    "/..",      "?x=\xC3\xA9"};
  for (const std::string& base : bases) {
    // One Resolver per base is reused for every reference, as it is for a page's links.
    const Resolver resolver(base);
    for (const std::string& start : starts) {
      for (const std::string& path : paths) {
        for (const std::string& tail : tails) {
          const std::string reference = start + path + tail;
          // ASSERT stops at the first disagreement, which avoids thousands of repeated failures.
          // The message names the exact base and reference.
          ASSERT_EQ(resolver.resolve(reference), resolve(base, reference))
              << "base \"" << base << "\", reference \"" << reference << "\"";
        }
      }
    }
  }
}

}  // namespace
}  // namespace quor::url
