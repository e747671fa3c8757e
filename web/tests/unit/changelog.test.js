// The changelog split into versions: headers, dates, titles, the hero
// picture, the reader's text, and the built-in changelog in that format.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import {
  formatChangelogDate, matchesFilter, parseChangelog, plainText, readerText, splitEmoji, titleText, withoutBeta,
} from "../../src/pages/changelog.js";
import { renderMarkdown } from "../../src/pages/markdown.js";

const doc = (...lines) => lines.join("\r\n");

describe("splitting into versions", () => {
  test("text before the first section is dropped; sections keep document order", () => {
    const versions = parseChangelog(doc(
      "# Changelog", "Einleitung", "## Kein Abschnitt",
      "## [V2 Beta] – 2025-02-01", "### 🌙 Zwei", "Text zwei", "", "---", "  ",
      "## [ V1 ]", "### Eins",
    ));
    assert.deepEqual(versions.map(({ index, version, date, title, body }) => ({ index, version, date, title, body })), [
      { index: 0, version: "V2 Beta", date: "2025-02-01", title: "🌙 Zwei", body: "### 🌙 Zwei\nText zwei" },
      { index: 1, version: "V1", date: "", title: "Eins", body: "### Eins" },
    ]);
  });

  for (const [header, version, date] of [
    ["## [V1] – 2025-01-02", "V1", "2025-01-02"],
    ["## [V1] - 2025-01-02", "V1", "2025-01-02"],
    ["## [V1]2025-01-02", "V1", "2025-01-02"],
    ["## [V1] –  Winter-Update vom 2025-01-02 ", "V1", "Winter-Update vom 2025-01-02"],
    ["## [V1]", "V1", ""],
  ]) {
    test(`header "${header}"`, () => {
      const [v] = parseChangelog(header);
      assert.deepEqual([v.version, v.date], [version, date]);
    });
  }

  test("a header needs text between the brackets and a line start", () => {
    assert.deepEqual(parseChangelog(doc("## []", " ## [V1]", "### [V2]")), []);
  });

  test("the title is the first ### line as plain text; #### does not count", () => {
    const [v] = parseChangelog(doc("## [V1]", "#### Unter", "###    **Fett** [Link](x) `c` <b>t</b> ![p](q.png) _u_"));
    assert.equal(v.title, "Fett Link c t  u");
  });
});

describe("hero picture", () => {
  for (const [name, lines, image] of [
    ["the first picture that shows a scene", ["![a](docs/img/ui_ICONS.png)", "![b](docs/img/see.png)", "![c](docs/img/d.png)"], "docs/img/see.png"],
    ["the first picture when all are sheets or comparisons",
      ["![a](docs/img/cast_sheet.png)", "x ![b](assets/before_after.png)", "![c](docs/img/run_frames.png)"], "docs/img/cast_sheet.png"],
    ["inline pictures count", ["Text ![b](docs/img/b.png) Text"], "docs/img/b.png"],
    ["none without pictures", ["Text"], ""],
  ]) {
    test(name, () => assert.equal(parseChangelog(doc("## [V1]", ...lines))[0].image, image));
  }

  test("the reader's text loses the title line and the hero's line only", () => {
    const [v] = parseChangelog(doc("## [V1]", "Vorweg", "### Titel", "![a](docs/img/a_sheet.png)", "### Zweiter", "  ![a](docs/img/a_sheet.png)  "));
    assert.equal(v.image, "docs/img/a_sheet.png");
    assert.equal(readerText(v), "Vorweg\n### Zweiter\n  ![a](docs/img/a_sheet.png)");
  });
});

describe("text helpers", () => {
  for (const [text, want] of [
    ["2025-03-14", "14.03.2025"],
    ["Winter-Update vom 2025-03-14, Teil 2", "14.03.2025"],
    ["März 2025", "März 2025"],
    ["", ""],
  ]) {
    test(`date "${text}" shows as "${want}"`, () => assert.equal(formatChangelogDate(text), want));
  }

  for (const [text, emoji, rest] of [
    ["🏔️ Hallgrat", "🏔️", "Hallgrat"],
    ["👩‍🚀Crew", "👩‍🚀", "Crew"],
    ["Hallgrat 🏔️", "", "Hallgrat 🏔️"],
    ["🌙", "🌙", ""],
  ]) {
    test(`emoji of "${text}"`, () => assert.deepEqual(splitEmoji(text), { emoji, rest }));
  }

  test("a title of only an emoji keeps it; Beta goes with its white space, any case, once", () => {
    assert.equal(titleText("🌙"), "🌙");
    assert.equal(titleText("🌙 Nacht"), "Nacht");
    assert.equal(withoutBeta("V0.9.2 BETA"), "V0.9.2");
    assert.equal(withoutBeta("V1 Beta beta"), "V1 beta");
    assert.equal(plainText("  "), "");
  });

  test("the filter looks at version, title and body, trimmed and in any case", () => {
    const [v] = parseChangelog(doc("## [V0.9.4 Beta]", "### Der Grat", "Im Hallgrat schneit es"));
    for (const [filter, hit] of [["", true], ["  HALLGRAT ", true], ["0.9.4", true], ["der grat", true], ["Lichtung", false]]) {
      assert.equal(matchesFilter(v, filter), hit, filter);
    }
  });
});

describe("the built-in changelog", () => {
  const text = readFileSync(new URL("../../src/pages/fallback_changelog.md", import.meta.url), "utf8");
  const versions = parseChangelog(text);

  test("splits into dated versions, newest first, each with a title", () => {
    assert.ok(versions.length >= 6);
    const dates = versions.map((v) => v.date);
    assert.deepEqual([...dates].sort().reverse(), dates);
    for (const v of versions) {
      assert.match(v.date, /^\d{4}-\d{2}-\d{2}$/, v.version);
      assert.notEqual(splitEmoji(v.title).emoji, "", v.version);
    }
    assert.ok(matchesFilter(versions[0], "Hallgrat"), "the search field's example finds the newest version");
  });

  test("uses every construct of the subset", () => {
    const html = versions.map((v) => renderMarkdown(readerText(v))).join("");
    for (const mark of [
      '<h4 class="md-h"><span class="md-emoji">', '<h5 class="md-h">', '<h6 class="md-h">', '<h3 class="md-h">',
      '<hr class="md-hr">', '<blockquote class="md-quote">', "md-callout-important", "md-callout-tip",
      "md-callout-warning", "md-callout-note", "md-callout-caution", '<ul class="md-list">', '<ol class="md-list">',
      "md-table", '<details class="md-details">', "<code>", "<strong>", "<em>", "<br>",
      "md-gallery-1", "md-gallery-2", "md-gallery-3", "md-img-inline", "<a href=", "tag-new", "tag-rework",
      "tag-buff", "tag-nerf", "tag-fix", "tag-tech",
    ]) {
      assert.ok(html.includes(mark), mark);
    }
    assert.match(html, /[^>]<ul class="md-list">/, "a list nested in an item's text");
    assert.match(text, /<b>/);
    assert.match(text, /`🟡 FIX`/);
    assert.match(text, /\]\(assets\//);
  });
});
