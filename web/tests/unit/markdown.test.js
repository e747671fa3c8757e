// The patch notes' Markdown subset: each block rule, the inline rules in
// their order, the patch markers, and that no markup of the document ever
// becomes an element.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { renderInline, renderMarkdown } from "../../src/pages/markdown.js";

const md = (...lines) => renderMarkdown(lines.join("\n"));

describe("block rules", () => {
  for (const [name, input, html] of [
    ["blank lines are skipped", ["", "  ", "a"], "<p>a</p>"],
    ["a paragraph joins its trimmed lines with one blank", ["eins", "  zwei  "], "<p>eins zwei</p>"],
    ["three or more dashes make a rule", ["----"], '<hr class="md-hr">'],
    ["a heading is one level deeper, at most h6", ["# A", "###### F"],
      '<h2 class="md-h"><span>A</span></h2><h6 class="md-h"><span>F</span></h6>'],
    ["a heading's leading emoji becomes a badge", ["### 🏔️ Grat"],
      '<h4 class="md-h"><span class="md-emoji">🏔️</span><span>Grat</span></h4>'],
    ["a # without white space is a paragraph of its own", ["#tag", "weiter"], "<p>#tag</p><p>weiter</p>"],
    ["a picture line makes a one-picture gallery with escaped attributes", ['![Ein "Bild"](docs/img/a.png)'],
      '<div class="md-gallery md-gallery-1"><figure class="md-figure"><div class="md-img" data-src="docs/img/a.png"'
      + ' data-alt="Ein &quot;Bild&quot;"></div><figcaption>Ein &quot;Bild&quot;</figcaption></figure></div>'],
    ["a picture followed by text is a paragraph with an inline picture", ["![a](b.png) und mehr"],
      '<p><span class="md-img-inline" data-src="b.png" data-alt="a"></span> und mehr</p>'],
    ["a quote nests and holds blocks", ["> eins", "> > zwei"],
      '<blockquote class="md-quote"><p>eins</p><blockquote class="md-quote"><p>zwei</p></blockquote></blockquote>'],
    ["a callout is labelled from the table", ["> [!NOTE]", "> Text"],
      '<aside class="md-callout md-callout-note"><div class="md-callout-label">HINWEIS</div><p>Text</p></aside>'],
    ["an unlisted callout word is its own label", ["> [!Lore_1]", "> x"],
      '<aside class="md-callout md-callout-lore_1"><div class="md-callout-label">LORE_1</div><p>x</p></aside>'],
    ["a single pipe line is a paragraph with its pipes", ["| a | b |"], "<p>| a | b |</p>"],
    ["a table drops its second line whatever it holds and keeps each row's cells", ["| A | B |", "| x | y |", "| 1 |", "| 2 | 3 | 4 |"],
      '<div class="md-table-wrap"><table class="md-table"><thead><tr><th>A</th><th>B</th></tr></thead>'
      + "<tbody><tr><td>1</td></tr><tr><td>2</td><td>3</td><td>4</td></tr></tbody></table></div>"],
    ["collapsible block with summary and body", ["<details>", "<summary>Mehr **x**</summary>", "Text", "</details>"],
      '<details class="md-details"><summary>Mehr <strong>x</strong></summary><div class="md-details-body"><p>Text</p></div></details>'],
    ["a closing tag with nothing open adds nothing", ["</details>", "a"], "<p>a</p>"],
    ["an unclosed block is closed at the end", ["<details>", "<summary>S</summary>", "a"],
      '<details class="md-details"><summary>S</summary><div class="md-details-body"><p>a</p></div></details>'],
    ["other tags on a line of their own are text", ['<div onclick="x">hi</div>'],
      "<p>&lt;div onclick=&quot;x&quot;&gt;hi&lt;/div&gt;</p>"],
  ]) {
    test(name, () => assert.equal(md(...input), html));
  }

  test("galleries: a blank line splits them, four pictures make a three-column gallery", () => {
    const two = md("![a](a.png)", "", "![b](b.png)");
    assert.equal((two.match(/md-gallery-1/g) ?? []).length, 2);
    const four = md("![a](a.png)", "![b](b.png)", "![c](c.png)", "![d](d.png)");
    assert.match(four, /^<div class="md-gallery md-gallery-3">/);
    assert.equal((four.match(/<figure/g) ?? []).length, 4);
  });

  test("lists: nesting by indentation, a jump opens one list, continuation lines join", () => {
    assert.equal(md("- a", "    - b", "  - c", "1. d", "   weiter"),
      '<ul class="md-list"><li>a<ul class="md-list"><li>b</li></ul><ul class="md-list"><li>c</li></ul></li>'
      + "<li>d weiter</li></ul>");
    assert.equal(md("1. eins", "\t- tab"),
      '<ol class="md-list"><li>eins<ul class="md-list"><li>tab</li></ul></li></ol>');
  });

  test("a blank line splits a list in two; an item line ends a paragraph", () => {
    assert.equal(md("- a", "", "- b"), '<ul class="md-list"><li>a</li></ul><ul class="md-list"><li>b</li></ul>');
    assert.equal(md("Text", "- a"), '<p>Text</p><ul class="md-list"><li>a</li></ul>');
  });

  test("quotes nested deeper than any notes would be stay text instead of exhausting the stack", () => {
    const html = md(">".repeat(5000) + " tief");
    assert.equal((html.match(/<blockquote/g) ?? []).length, 32);
    assert.ok(html.includes("&gt;".repeat(100)));
  });
});

describe("inline rules", () => {
  for (const [name, input, html] of [
    ["escapes & < > and the double quote", `a & b < c > d "e" 'f'`, "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"],
    ["code spans keep their text as escaped and are untouched by later rules", "`**<b>x</b>**`",
      "<code>**&lt;b&gt;x&lt;/b&gt;**</code>"],
    ["links carry data-link and an escaped address", '[Seite](https://x.y/?a=1&b="2")',
      '<a href="https://x.y/?a=1&amp;b=&quot;2&quot;" data-link>Seite</a>'],
    ["bold", "**fett** und **mehr**", "<strong>fett</strong> und <strong>mehr</strong>"],
    ["emphasis at the start and after punctuation", "*a* (*b*)", "<em>a</em> (<em>b</em>)"],
    ["no emphasis inside words, before white space or from underscores", "a*b* * c* _d_ snake_case",
      "a*b* * c* _d_ snake_case"],
    ["raw b, i and br tags become elements", "<b>f</b> <i>k</i> x<br>y<br />z</br>",
      "<strong>f</strong> <em>k</em> x<br>y<br>z<br>"],
    ["other raw tags stay visible text", "<u>u</u> <B>B</B> <script>", "&lt;u&gt;u&lt;/u&gt; &lt;B&gt;B&lt;/B&gt; &lt;script&gt;"],
    ["an unclosed raw tag is closed at the end, a stray closing one dropped", "<b>offen </i>", "<strong>offen </strong>"],
    ["a rule's markup never reaches into an attribute", "[**a**](p**q**r) ![*x*](s*t*u.png)",
      '<a href="p**q**r" data-link><strong>a</strong></a> <span class="md-img-inline" data-src="s*t*u.png" data-alt="*x*"></span>'],
    ["held-out text cannot be forged", "\u0000C0\u0000 `c`", "C0 <code>c</code>"],
  ]) {
    test(name, () => assert.equal(renderInline(input), html));
  }
});

describe("patch markers", () => {
  for (const [name, input, html] of [
    ["a bold marker opens the item's text with a chip", "**🟣 NEU** Gebiet", '<strong><span class="tag tag-new">NEU</span></strong> Gebiet'],
    ["a code span holding exactly the marker becomes the chip", "`🟡 FIX` Brücken", '<span class="tag tag-fix">FIX</span> Brücken'],
    ["a marker inside longer code stays inside the code", "`x 🟢 BUFF`", '<code>x <span class="tag tag-buff">BUFF</span></code>'],
    ["every kind has its chip", "🔵 REWORK 🔴 NERF 🟠 FIX ⚪ TECHNIK",
      '<span class="tag tag-rework">REWORK</span> <span class="tag tag-nerf">NERF</span> '
      + '<span class="tag tag-fix">FIX</span> <span class="tag tag-tech">TECHNIK</span>'],
    ["a circle standing before a chip goes with its white space", "🟣 🟡 FIX", '<span class="tag tag-fix">FIX</span>'],
  ]) {
    test(name, () => assert.equal(renderInline(input), html));
  }

  test("markers work in table cells and list items", () => {
    assert.match(md("| a |", "|-|", "| 🟢 BUFF |"), /<td><span class="tag tag-buff">BUFF<\/span><\/td>/);
    assert.match(md("- **🟣 NEU** x"), /<li><strong><span class="tag tag-new">NEU<\/span><\/strong> x<\/li>/);
  });
});
