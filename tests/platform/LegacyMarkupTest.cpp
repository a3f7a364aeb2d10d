// The rewrite of the engine's modern serialisation into the legacy form that
// the album markers are written in. Inputs are as the engine writes them;
// UTF-8 characters are spelt in bytes, since this file's literals become GBK.
#include <gtest/gtest.h>

#include <string>

#include "platform/LegacyMarkup.h"

namespace {

struct Case {
  const char* what;
  std::string modern;
  std::string legacy;
};

// Runs each row even after one fails, since EXPECT_EQ does not end the function. The failing line
// is the same for all tests, so the trace of the row's name is what tells which input went wrong.
void ExpectRewrites(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::LegacyMarkup(c.modern), c.legacy);
  }
}

// Element names go to upper case whatever their kind, so foreignObject becomes FOREIGNOBJECT and
// my-el becomes MY-EL. Attribute names such as viewBox keep their case.
TEST(LegacyMarkupTest, UpperCasesElementNamesInStartAndEndTags) {
  ExpectRewrites({
      {"album markers", R"(<div id="photo-list"><span id="album-count">20</span></div>)",
       "<DIV id=photo-list><SPAN id=album-count>20</SPAN></DIV>"},
      {"end of the photo list", R"(<span class="back"><a href="/p">x</a></span></div></div></div>)",
       R"(<SPAN class=back><A href="/p">x</A></SPAN></DIV></DIV></DIV>)"},
      {"void elements keep no end tag", R"(<br><img src="x.png" alt="a b"><hr>)",
       R"(<BR><IMG src=x.png alt="a b"><HR>)"},
      {"foreign and custom elements",
       R"(<svg viewBox="0 0 1 1"><foreignObject></foreignObject></svg><my-el>c</my-el>)",
       R"(<SVG viewBox="0 0 1 1"><FOREIGNOBJECT></FOREIGNOBJECT></SVG><MY-EL>c</MY-EL>)"},
      {"nothing", "", ""},
  });
}

TEST(LegacyMarkupTest, UnquotesOnlySimpleAttributeValues) {
  ExpectRewrites({
      {"letters, digits, '-', '_' and '.'", R"(<p a="Az-09_x.y">)", "<P a=Az-09_x.y>"},
      {"several attributes", R"(<p id="n" class="a b" data-n="7">)",
       R"(<P id=n class="a b" data-n=7>)"},
      {"empty value", R"(<p hidden="" title="">)", R"(<P hidden="" title="">)"},
      {"character reference", R"(<a href="?a=1&amp;b=2" title="&quot;q&quot;">)",
       R"(<A href="?a=1&amp;b=2" title="&quot;q&quot;">)"},
      {"address", R"(<a href="http://h/1.jpg">)", R"(<A href="http://h/1.jpg">)"},
      {"non-ASCII", "<p title=\"\xE6\x97\x85\">", "<P title=\"\xE6\x97\x85\">"},
      {"attribute names as the DOM has them", R"(<svg viewBox="a" xlink:href="b">)",
       "<SVG viewBox=a xlink:href=b>"},
  });
}

// The content of a raw element is copied as it stands up to the end tag with that element's own
// name. In the script case neither "</s" nor "</scripts>" is that tag, so the copy goes on to
// </script>, and the <p> after it is markup again. A textarea differs: its content arrives escaped
// and needs no such copying.
TEST(LegacyMarkupTest, LeavesTextCommentsAndRawContentAlone) {
  ExpectRewrites({
      {"escaped text", "<b>a&amp;b &lt;c&gt; &nbsp;\"q\" 'z' \xE6\x97\x85</b>",
       "<B>a&amp;b &lt;c&gt; &nbsp;\"q\" 'z' \xE6\x97\x85</B>"},
      {"comment", R"(<!-- <div id="x"> & --><p>)", R"(<!-- <div id="x"> & --><P>)"},
      {"photo data in a script",
       R"(<script type="application/json">{"url":"http://h/1.jpg","n":1}</script>)",
       R"(<SCRIPT type="application/json">{"url":"http://h/1.jpg","n":1}</SCRIPT>)"},
      {"script that spells an end tag",
       R"(<script>if (a < b) x = "</s" + "cript>" + "</scripts>";</script><p>)",
       R"(<SCRIPT>if (a < b) x = "</s" + "cript>" + "</scripts>";</SCRIPT><P>)"},
      {"style", R"(<style>p > a { content: "<b>"; }</style>)",
       R"(<STYLE>p > a { content: "<b>"; }</STYLE>)"},
      {"xmp", "<xmp><b>&</b></xmp>", "<XMP><b>&</b></XMP>"},
      {"iframe", "<iframe><p>x & y</iframe>", "<IFRAME><p>x & y</IFRAME>"},
      {"noembed", "<noembed><i>&</i></noembed>", "<NOEMBED><i>&</i></NOEMBED>"},
      {"noframes", "<noframes><u>&</u></noframes>", "<NOFRAMES><u>&</u></NOFRAMES>"},
      {"noscript", "<noscript><b>&</b></noscript>", "<NOSCRIPT><b>&</b></NOSCRIPT>"},
      {"plaintext", "<plaintext><b>&</b></plaintext>", "<PLAINTEXT><b>&</b></PLAINTEXT>"},
      {"escaped content of textarea is markup", "<textarea>&lt;b&gt;</textarea><i>",
       "<TEXTAREA>&lt;b&gt;</TEXTAREA><I>"},
  });
}

// Markup cut short or not in the engine's form still comes out whole and
// in order: the rewrite neither stalls nor loses bytes.
TEST(LegacyMarkupTest, PassesMarkupNotInTheEnginesFormOn) {
  // A name is put in upper case even when its tag has no end, and an unclosed comment or script
  // runs to the end of the input unchanged. A '<' with no letter after it is text. Single-quoted
  // and bare values stay as written, while ="z" after a blank still loses its quotes. After the
  // self-closed script the <p> is rewritten, which shows that it was not taken for script content.
  ExpectRewrites({
      {"tag cut short", "<div", "<DIV"},
      {"value cut short", R"(<div class="a)", R"(<DIV class="a)"},
      {"end tag cut short", "</div", "</DIV"},
      {"unclosed comment", "<!-- a <b>", "<!-- a <b>"},
      {"unclosed script", "<script>if (a < b)", "<SCRIPT>if (a < b)"},
      {"raw '<'", "a < b <3 <", "a < b <3 <"},
      {"single-quoted and bare values", "<p a='x' b=y =\"z\">", "<P a='x' b=y =z>"},
      {"self-closed script has no content", R"(<script src="a.js" /><p>)",
       "<SCRIPT src=a.js /><P>"},
      {"processing instruction and CDATA", "<?pi <b>?><![CDATA[<i>]]><u>",
       "<?pi <b>?><![CDATA[<i>]]><U>"},
  });
}

}  // namespace
