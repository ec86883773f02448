/*
 * Checks the SVG functions on short literal texts: is_svg for detection, sanitize_svg for
 * filtering and svg_dimensions for the size. The sanitiser's output is compared as exact text, so
 * the table fixes how the result is written as well as what is removed. Malformed input is tested
 * apart from it, because there the error message is what counts.
 */
#include <gtest/gtest.h>

#include "images/images.h"

namespace quenza::images {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On an error it
// records the failure and returns an empty string.
std::string sanitized(std::string_view svg) {
  auto r = sanitize_svg(as_bytes(svg));
  EXPECT_TRUE(r.ok()) << r.message();
  return r.ok() ? std::string(r->begin(), r->end()) : std::string();
}

// White space, an XML declaration and a doctype may come before the root, but a comment may not.
// The tag name must be lower case, the declaration must be closed with "?>", and one byte that is
// not UTF-8 refuses the whole text.
TEST(SvgDetect, RecognisesSvgTextOnly) {
  struct Case {
    std::string_view text;
    bool svg;
  } cases[] = {
      {"  \n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
      {"<SVG/>", false},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x\">\n<svg/>", true},
      {"<!-- made by hand --><svg/>", false},
      {"<?xml version=\"1.0\" <svg/>", false},
      {"<svg\xff/>", false},
      {"<sv", false},
      {"\xC2\xA0<svg/>", true},  // a no-break space is white space too
  };
  for (auto& c : cases) EXPECT_EQ(is_svg(as_bytes(c.text)), c.svg) << c.text;
}

// A refused element goes together with everything inside it: the rect within the a element
// vanishes too, and a refused root leaves only what stood around it. A refused element that closes
// itself has no content to skip, so its siblings stay.
TEST(SvgSanitize, HostileInputsTable) {
  struct Case {
    // For links, a fragment such as "#a" or a PNG data URL is kept, in any case and after a blank.
    // Outside addresses, javascript, SVG data URLs and blank values lose the whole attribute.
    const char* what;
    // Style values are cut, not dropped. A url group is removed up to its matching parenthesis, so
    // "URL(a(b)c)" goes as one piece, and an unclosed one runs to the end. A backslash empties the
    // whole value, since a CSS escape could spell a filtered word in another way. The url filter
    // covers style only; a fill attribute keeps its url.
    std::string_view in;
    // CDATA comes back as escaped text, while references in text are left out, so "a&amp;b"
    // becomes "ab". Attribute values are not decoded before they are escaped, which is why "&amp;"
    // comes out as "&amp;amp;".
    std::string_view out;
  } cases[] = {
      {"script with its text", "<svg><script>alert(1)</script><rect x=\"1\"/></svg>", "<svg><rect x=\"1\"/></svg>"},
      {"event attribute", "<svg><g onclick=\"evil()\" fill=\"red\"><a href=\"#x\"><rect/></a></g></svg>",
       "<svg><g fill=\"red\"></g></svg>"},
      {"foreignObject with html", "<svg><foreignObject><body onload=\"x()\"><iframe src=\"http://e\"/></body></foreignObject><circle r=\"2\"/></svg>",
       "<svg><circle r=\"2\"/></svg>"},
      {"refused empty element keeps its siblings", "<svg><iframe/><rect/></svg>", "<svg><rect/></svg>"},
      {"external href", "<svg><image href=\"https://evil.example/x.png\" width=\"3\"/></svg>",
       "<svg><image width=\"3\"/></svg>"},
      {"png data url in capitals after a blank", "<svg><image href=\" DATA:IMAGE/PNG;base64,AAAA\"/></svg>",
       "<svg><image href=\" DATA:IMAGE/PNG;base64,AAAA\"/></svg>"},
      {"svg data url", "<svg><image href=\"data:image/svg+xml;base64,PHN2Zz4=\"/></svg>", "<svg><image/></svg>"},
      {"javascript href", "<svg><use xlink:href=\"javascript:alert(1)\"/><use xlink:href=\"#a\"/></svg>",
       "<svg><use/><use xlink:href=\"#a\"/></svg>"},
      {"blank href", "<svg><use href=\"   \"/></svg>", "<svg><use/></svg>"},
      {"style element with @import", "<svg><style>@import url(https://evil/x.css);</style><rect/></svg>",
       "<svg><rect/></svg>"},
      {"style url group with nesting", "<svg><rect style=\"fill:red;background:URL(a(b)c);color:blue\"/></svg>",
       "<svg><rect style=\"fill:red;background:;color:blue\"/></svg>"},
      {"style javascript run", "<svg><rect style=\"a:javascript:alert(1);b:c\"/></svg>",
       "<svg><rect style=\"a:;b:c\"/></svg>"},
      {"style unclosed url", "<svg><rect style=\"fill:url(#g\"/></svg>", "<svg><rect style=\"fill:\"/></svg>"},
      {"style css escape", "<svg><rect style=\"background:\\75 rl(https://evil/x)\"/></svg>",
       "<svg><rect style=\"\"/></svg>"},
      {"style escaped javascript", "<svg><rect style=\"x:java\\73 cript:1\"/></svg>", "<svg><rect style=\"\"/></svg>"},
      {"style image-set", "<svg><rect style=\"background:image-set('https://evil/x.png' 1x);fill:red\"/></svg>",
       "<svg><rect style=\"background:;fill:red\"/></svg>"},
      {"style expression and binding", "<svg><rect style=\"w:expression(alert(1));-moz-binding:url(x);k:v\"/></svg>",
       "<svg><rect style=\"w:;;k:v\"/></svg>"},
      {"fill url is not filtered", "<svg><rect fill=\"url(#grad)\"/></svg>", "<svg><rect fill=\"url(#grad)\"/></svg>"},
      {"prefixed element and attributes", "<svg xmlns=\"a\" xmlns:xlink=\"b\" xmlns:ev=\"c\" xml:space=\"preserve\"><svg:rect/><ev:listener/></svg>",
       "<svg xmlns=\"a\" xmlns:xlink=\"b\"></svg>"},
      {"cdata, comment, doctype and declaration", "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x \"y\">]><!-- c --><svg><text><![CDATA[a<b]]></text></svg>",
       "<?xml version=\"1.0\"?><svg><text>a&lt;b</text></svg>"},
      {"references in text disappear", "<svg><text>a&amp;b&#60;c</text></svg>", "<svg><text>abc</text></svg>"},
      {"attribute reference is escaped once more", "<svg><rect id=\"a&amp;b\"/></svg>", "<svg><rect id=\"a&amp;amp;b\"/></svg>"},
      {"refused root", "<?xml version=\"1.0\"?>\n<html><svg/></html>\n", "<?xml version=\"1.0\"?>\n\n"},
      {"duplicate attributes both kept", "<svg><rect fill=\"a\" fill=\"b\"/></svg>", "<svg><rect fill=\"a\" fill=\"b\"/></svg>"},
      {"gradient names in any case", "<svg><LINEARGRADIENT id=\"g\"></LINEARGRADIENT></svg>",
       "<svg><LINEARGRADIENT id=\"g\"></LINEARGRADIENT></svg>"},
      {"processing instruction", "<svg><?php echo 1 ?><rect/></svg>", "<svg><rect/></svg>"},
      {"byte-order mark", "\xEF\xBB\xBF<svg/>", "<svg/>"},
      {"unreadable attributes skipped", "<svg><rect disabled x=1 y=\"2\"/></svg>", "<svg><rect y=\"2\"/></svg>"},
      {"open elements at the end", "<svg><g>", "<svg><g>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sanitized(c.in), c.out);
  }
}

// Covers a mismatched or stray end tag, a bare ampersand, and a comment, CDATA section or tag that
// is never closed. Elements still open at the end of the text are no error; the table above
// accepts "<svg><g>".
TEST(SvgSanitize, MalformedInputIsAParseError) {
  for (std::string_view bad : {std::string_view("<svg><g></svg>"), std::string_view("<svg><text>a & b</text></svg>"),
                               std::string_view("</svg>"), std::string_view("<svg><!-- open"),
                               std::string_view("<svg><![CDATA[x</svg>"), std::string_view("<svg")}) {
    auto r = sanitize_svg(as_bytes(bad));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.message().rfind("XML parse error: ", 0), 0u) << r.message();
  }
  // Bad UTF-8 has its own message, without the prefix for parse errors.
  auto r = sanitize_svg(as_bytes("<svg>\xff</svg>"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "SVG data is not valid UTF-8");
}

// Numbers are rounded, so 12.5 gives 13 and 7.5 gives 8. If width or height cannot be read, both
// come from the viewBox: the blank in " 10" makes the result 1 by 2, although the height of 5 is
// readable. A viewBox separated by commas is not understood, and with nothing usable the size is
// 300 by 150.
TEST(SvgDimensions, FromTheStartTag) {
  struct Case {
    std::string_view svg;
    std::uint32_t w, h;
  } cases[] = {
      {"<svg width=\"100px\" height=\"50%\"></svg>", 100, 50},
      {"<svg viewBox=\"0 0 640 480\"></svg>", 640, 480},
      {"<svg viewBox=\"0,0,640,480\"></svg>", 300, 150},
      {"<svg stroke-width=\"2\" width=\"100\" height=\"80\"></svg>", 2, 80},
      {"<svg width='12.5' height='7.5'/>", 13, 8},
      {"<svg width=\" 10\" height=\"5\" viewBox=\"0 0 1 2\"/>", 1, 2},
      {"no svg here", 300, 150},
  };
  for (auto& c : cases) {
    EXPECT_EQ(svg_dimensions(as_bytes(c.svg)), std::make_pair(c.w, c.h)) << c.svg;
  }
}

}  // namespace
}  // namespace quenza::images
