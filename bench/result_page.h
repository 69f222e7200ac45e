#pragma once

// A generated directory result page of about the requested size: listings with a name link, an
// address, a phone in a table cell, a web link and a description, as directory sites lay out.

#include <cstddef>
#include <string>

namespace quor::bench {

inline std::string generateResultPage(std::size_t targetBytes) {
  static const char* const kStreets[] = {"Main St", "Oak Avenue", "Rue de la Paix",
                                         "K\xC3\xB6nigstra\xC3\x9F"
                                         "e",
                                         "Elm Road"};
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Results</title>"
      "<style>.l{margin:0}</style><script>var x = 1;</script></head><body>"
      "<div id=\"header\"><h1>Directory results</h1></div><div id=\"results\">\n";
  for (std::size_t i = 1; page.size() < targetBytes; ++i) {
    const std::string n = std::to_string(i);
    page +=
        "<div class=\"listing\" id=\"l" + n +
        "\">\n  <table class=\"card\"><tr><td class=\"left\"><h3 class=\"name\"><a href=\"/biz/" +
        n + "?ref=list\" class=\"bizlink\">Business &amp; Sons " + n + "</a></h3>\n";
    page += "  <span class=\"addr\">" + n + " " + kStreets[i % 5] + ", Springfield, ST " +
            std::to_string(10000 + i % 9000) + "</span><br>\n";
    page += "  <span class=\"phone\">(555) " + std::to_string(100 + i % 900) + "-" +
            std::to_string(1000 + i % 9000) + "</span></td>\n";
    page += "  <td class=\"right\"><a class=\"web\" href=\"http://www.example" + n +
            ".com/\">Website</a> <a href=\"mailto:info@example" + n + ".com\">E-mail</a>\n";
    page += "  <p class=\"desc\">Family run shop since " + std::to_string(1900 + i % 120) +
            ". Open   Monday to Friday.</p></td></tr></table>\n</div>\n";
  }
  page +=
      "<div class=\"pager\"><a href=\"?page=2\" class=\"next\">Next</a></div></div></body>"
      "</html>\n";
  return page;
}

}  // namespace quor::bench
