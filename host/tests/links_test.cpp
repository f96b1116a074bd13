/*
 * Checks which addresses webAddress accepts, what normalised form it returns, and how openLink
 * passes that form to the system. A table pairs raw text with the expected address, and each
 * accepted result is parsed again by QUrl in strict mode. FakeOpener takes the place of the
 * system's opener, so openLink runs without starting a browser.
 */
#include "links.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <string>
#include <vector>

namespace quib {
namespace {

const std::string kRefused = "only http and https addresses can be opened";

TEST(Links, OpensOnlyWebAddressesInTheirNormalisedForm) {
  struct Case {
    std::string url;
    std::string address;  // empty: refused
  };
  // Scheme and host are lowercased while the path keeps its case, and a bare host gains a "/". An
  // existing escape such as "%20" stays as it is, but "%zz" is no escape, so its percent sign
  // becomes "%25".
  const std::vector<Case> cases = {
      {"https://quib.example/invite#ABC", "https://quib.example/invite#ABC"},
      {"http://quib.example", "http://quib.example/"},
      {"HTTPS://Quib.Example/Path", "https://quib.example/Path"},
      {"https://quib.example/a%20b", "https://quib.example/a%20b"},
      // What the WHATWG URL rules accept, the page shows as a link: such an address opens, with
      // what a strict URI does not allow percent-encoded for the system's opener.
      {"https://quib.example/?q=a|b", "https://quib.example/?q=a%7Cb"},
      {"https://quib.example/a^b", "https://quib.example/a%5Eb"},
      {"https://quib.example/%zz", "https://quib.example/%25zz"},
      {"https://quib.example/#frag{x}", "https://quib.example/#frag%7Bx%7D"},
      {"https://quib.example/a`b?c=\"d\"", "https://quib.example/a%60b?c=%22d%22"},
      {"https://quib.example/[x]?y=[z]", "https://quib.example/[x]?y=[z]"},
      {"https://quib.example/a b", "https://quib.example/a%20b"},
      {"https://quib.example/caf\xC3\xA9", "https://quib.example/caf%C3%A9"},
      {"https://b\u00FCcher.example/", "https://xn--bcher-kva.example/"},
      {"  https://quib.example/\tx\n ", "https://quib.example/x"},
      // A backslash before the query is a slash to a browser: the host is the one before it.
      {"http://evil.example\\@good.example/", "http://evil.example/@good.example/"},
      {"https://quib.example/?a\\b", "https://quib.example/?a%5Cb"},
      {"https://exa mple.example/", ""},
      {"https://quib.example:8443/x?q=1&r=%C3%A9", "https://quib.example:8443/x?q=1&r=%C3%A9"},
      {"https://user@quib.example/", "https://user@quib.example/"},
      {"mailto:someone@quib.example", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"JavaScript:alert(1)", ""},
      {"quib://app/index.html", ""},
      {"ftp://quib.example/", ""},
      {"not an address", ""},
      {"", ""},
      {"//quib.example/path", ""},
      {"/relative/path", ""},
      {"http:quib.example", ""},
      {"https:///no-host", ""},
      {"https://quib.example:99999/", ""},
      {"https://[::1/", ""},
  };
  for (const Case& c : cases) {
    Result<std::string> address = webAddress(c.url);
    if (c.address.empty()) {
      // The streamed text is evaluated only when the expectation fails, so value() is read only
      // from a result that holds one. The same goes for error() in the other branch.
      EXPECT_FALSE(address) << c.url << " gave " << address.value();
      if (!address) {
        EXPECT_EQ(address.error().message, kRefused) << c.url;
      }
    } else {
      EXPECT_TRUE(address) << c.url << ": " << address.error().message;
      if (address) {
        EXPECT_EQ(address.value(), c.address) << c.url;
        // The opener reads it strictly, and names the same address.
        const QUrl strict(QString::fromStdString(address.value()), QUrl::StrictMode);
        EXPECT_TRUE(strict.isValid()) << address.value();
        // Writing the parsed address out again must give the same text, which shows that nothing
        // was left for QUrl to encode or respell.
        EXPECT_EQ(strict.toString(QUrl::FullyEncoded).toStdString(), address.value());
      }
    }
  }
}

class FakeOpener final : public UrlOpener {
 public:
  // What open() reports. The address is recorded either way, so a failed start still shows in
  // `opened`.
  bool starts = true;
  std::vector<std::string> opened;
  bool open(const std::string& address) override {
    opened.push_back(address);
    return starts;
  }
};

// After an accepted and a refused address, `opened` holds only the first: a refused address never
// reaches the opener. Only when the opener itself returns false does the browser message appear.
TEST(Links, HandsTheAddressToTheSystemAndReportsItsRefusal) {
  FakeOpener opener;
  EXPECT_TRUE(openLink(opener, "HTTP://Quib.Example"));
  Result<void> refused = openLink(opener, "file:///etc/passwd");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kRefused);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"http://quib.example/"});

  opener.starts = false;
  Result<void> failed = openLink(opener, "https://quib.example/");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "the default browser could not be started");
}

}  // namespace
}  // namespace quib
