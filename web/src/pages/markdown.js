// The patch notes' Markdown subset rendered to HTML text. The document comes
// from outside the launcher: every piece of its text and every attribute
// value is escaped, and only the constructs below become elements; anything
// else shows as text. Free of the DOM.
import { splitEmoji, splitLines } from "./changelog.js";

export const PATCH_TAGS = [
  { marker: "🟣 NEU", cls: "tag-new", text: "NEU" },
  { marker: "🔵 REWORK", cls: "tag-rework", text: "REWORK" },
  { marker: "🟢 BUFF", cls: "tag-buff", text: "BUFF" },
  { marker: "🔴 NERF", cls: "tag-nerf", text: "NERF" },
  { marker: "🟡 FIX", cls: "tag-fix", text: "FIX" },
  { marker: "🟠 FIX", cls: "tag-fix", text: "FIX" },
  { marker: "⚪ TECHNIK", cls: "tag-tech", text: "TECHNIK" },
];

const CALLOUT_LABELS = {
  important: "WICHTIG",
  tip: "TIPP",
  warning: "ACHTUNG",
  note: "HINWEIS",
  caution: "VORSICHT",
};

// Quotes nest by recursion; a document nested deeper than any real notes
// would be shows its remaining ">" as text instead of exhausting the stack.
const MAX_QUOTE_DEPTH = 32;

const PICTURE_LINE = /^!\[([^\]]*)\]\(([^\s)]+)\)$/;
const LIST_ITEM = /^([ \t]*)(\*|\+|-|\d+\.)\s+(.*)$/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const SUMMARY = /^<summary>(.*)<\/summary>$/;
const CALLOUT = /^\[!(\w+)\]$/;
// A line that starts a block of its own and so ends a paragraph.
const PARAGRAPH_BREAK = /^(#|>|\||!\[|<|---|(\*|\+|-|\d+\.)\s)/;

const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };

export function escapeHtml(text) {
  return String(text).replace(/[&<>"]/g, (ch) => ESCAPES[ch]);
}

// --- inline ---------------------------------------------------------------

// Held-out pieces are marked with NUL, which the text itself never keeps.
const hold = (store, kind, value) => `\u0000${kind}${store.push(value) - 1}\u0000`;
const HELD = /\u0000([CA])(\d+)\u0000/g;

// The raw tags b, i and br as escaped text. Bold and italic tags are paired
// up here: an unclosed one is closed at the end of the text and a stray
// closing one dropped, so that no emphasis leaks into the blocks after it.
const RAW_TAG = /&lt;(\/?)(b|i|br)\s*\/?&gt;/g;

function rawTags(html) {
  const open = { b: 0, i: 0 };
  const element = { b: "strong", i: "em" };
  const out = html.replace(RAW_TAG, (_m, slash, tag) => {
    if (tag === "br") return "<br>";
    if (!slash) {
      open[tag] += 1;
      return `<${element[tag]}>`;
    }
    if (open[tag] === 0) return "";
    open[tag] -= 1;
    return `</${element[tag]}>`;
  });
  return out + "</em>".repeat(open.i) + "</strong>".repeat(open.b);
}

// One pass over all markers, a code span holding exactly one first; a chip
// holds no circle, so no replacement can make another marker.
const CIRCLES = /🟣|🔵|🟢|🔴|🟡|🟠|⚪/u;
const CHIPS = new Map(PATCH_TAGS.map(({ marker, cls, text }) => [marker, `<span class="tag ${cls}">${text}</span>`]));
const MARKERS = [...CHIPS.keys()].join("|");
const MARKER = new RegExp(`<code>(${MARKERS})</code>|(${MARKERS})`, "gu");

export function applyPatchTags(html) {
  if (!CIRCLES.test(html)) return html;
  const out = html.replace(MARKER, (_m, coded, plain) => CHIPS.get(coded ?? plain));
  return out.replace(/(?:🟣|🔵|🟢|🔴|🟡|🟠|⚪)\s*(?=<span class="tag )/gu, "");
}

// Each rule runs only when its mark is in the text at all: most lines of
// notes are plain prose.
export function renderInline(text) {
  const codes = [];
  const attrs = [];
  let html = escapeHtml(String(text).replaceAll("\u0000", ""));
  if (html.includes("`")) html = html.replace(/`([^`]+)`/g, (_m, run) => hold(codes, "C", run));
  if (html.includes("](")) {
    html = html.replace(/!\[([^\]]*)\]\(([^\s)]+)\)/g, (_m, alt, src) =>
      `<span class="md-img-inline" data-src="${hold(attrs, "A", src)}" data-alt="${hold(attrs, "A", alt)}"></span>`);
    html = html.replace(/\[([^\]]+)\]\(([^\s)]*)\)/g, (_m, label, href) =>
      `<a href="${hold(attrs, "A", href)}" data-link>${label}</a>`);
  }
  if (html.includes("*")) {
    html = html.replace(/\*\*([^*]+)\*\*/g, "<strong>$1</strong>");
    html = html.replace(/(?<![*\p{L}\p{N}_])\*([^*\s][^*]*)\*(?!\*)/gu, "<em>$1</em>");
  }
  if (html.includes("&lt;")) html = rawTags(html);
  if (codes.length) html = html.replace(HELD, (m, kind, i) => (kind === "C" ? `<code>${codes[i]}</code>` : m));
  html = applyPatchTags(html);
  if (!attrs.length) return html;
  // Attribute values come back last, so that no later rule reaches into them;
  // a code span inside one comes back as its plain text.
  const plain = (value) => value.replace(HELD, (_m, kind, i) => (kind === "C" ? codes[i] : ""));
  return html.replace(HELD, (_m, _kind, i) => plain(attrs[i]));
}

// --- blocks ---------------------------------------------------------------

const tableCells = (line) => line.replace(/^\|/, "").replace(/\|$/, "").split("|").map((c) => c.trim());
const tableRow = (line, cell) => `<tr>${tableCells(line).map((c) => `<${cell}>${renderInline(c)}</${cell}>`).join("")}</tr>`;

// The first line is the header, the second (the separator) is skipped
// whatever it holds, every further line is a body row.
export function renderTable(lines) {
  const body = lines.slice(2).map((line) => tableRow(line, "td")).join("");
  return `<div class="md-table-wrap"><table class="md-table"><thead>${tableRow(lines[0], "th")}</thead>`
    + `<tbody>${body}</tbody></table></div>`;
}

// items: { depth, ordered, text }. A deeper item opens one list inside the
// item before it, however many levels it jumps.
export function renderList(items) {
  const open = [];
  let html = "";
  for (const item of items) {
    while (open.length && open.at(-1).depth > item.depth) html += `</li></${open.pop().tag}>`;
    if (!open.length || open.at(-1).depth < item.depth) {
      const tag = item.ordered ? "ol" : "ul";
      open.push({ depth: item.depth, tag });
      html += `<${tag} class="md-list">`;
    } else {
      html += "</li>";
    }
    html += `<li>${renderInline(item.text)}`;
  }
  while (open.length) html += `</li></${open.pop().tag}>`;
  return html;
}

function indentDepth(indent) {
  return Math.floor(indent.replaceAll("\t", "  ").length / 2);
}

function gallery(pictures) {
  const figures = pictures.map(([, alt, src]) => {
    const a = escapeHtml(alt);
    return `<figure class="md-figure"><div class="md-img" data-src="${escapeHtml(src)}" data-alt="${a}"></div>`
      + `<figcaption>${a}</figcaption></figure>`;
  });
  return `<div class="md-gallery md-gallery-${Math.min(pictures.length, 3)}">${figures.join("")}</div>`;
}

function quote(taken, depth) {
  const lines = taken.map((t) => t.slice(1).replace(/^\s/, ""));
  const callout = CALLOUT.exec(lines[0]);
  if (callout) {
    const word = callout[1];
    const label = CALLOUT_LABELS[word.toLowerCase()] ?? word.toUpperCase();
    return `<aside class="md-callout md-callout-${escapeHtml(word.toLowerCase())}">`
      + `<div class="md-callout-label">${escapeHtml(label)}</div>`
      + `${blocks(lines.slice(1), depth + 1)}</aside>`;
  }
  return `<blockquote class="md-quote">${blocks(lines, depth + 1)}</blockquote>`;
}

function heading(marks, text) {
  const level = Math.min(6, marks.length + 1);
  const { emoji, rest } = splitEmoji(text);
  const badge = emoji ? `<span class="md-emoji">${escapeHtml(emoji)}</span>` : "";
  return `<h${level} class="md-h">${badge}<span>${renderInline(emoji ? rest : text)}</span></h${level}>`;
}

function blocks(lines, depth) {
  let html = "";
  // Open collapsible blocks, innermost last: "details", or "body" once its
  // summary has opened the block's body.
  const open = [];
  let i = 0;
  const takeWhile = (test) => {
    const taken = [];
    while (i < lines.length && test(lines[i])) taken.push(lines[i++]);
    return taken;
  };

  while (i < lines.length) {
    const line = lines[i];
    const t = line.trim();
    let m;
    if (!t) {
      i++;
    } else if (t.startsWith("<details>")) {
      i++;
      open.push("details");
      html += '<details class="md-details">';
    } else if (t.startsWith("</details>")) {
      i++;
      if (open.at(-1) === "body") html += (open.pop(), "</div>");
      if (open.at(-1) === "details") html += (open.pop(), "</details>");
    } else if ((m = SUMMARY.exec(t))) {
      i++;
      open.push("body");
      html += `<summary>${renderInline(m[1])}</summary><div class="md-details-body">`;
    } else if (/^-{3,}$/.test(t)) {
      i++;
      html += '<hr class="md-hr">';
    } else if ((m = HEADING.exec(t))) {
      i++;
      html += heading(m[1], m[2]);
    } else if (PICTURE_LINE.test(t)) {
      const taken = takeWhile((l) => PICTURE_LINE.test(l.trim()));
      html += gallery(taken.map((l) => PICTURE_LINE.exec(l.trim())));
    } else if (t.startsWith(">") && depth < MAX_QUOTE_DEPTH) {
      html += quote(takeWhile((l) => l.trim().startsWith(">")).map((l) => l.trim()), depth);
    } else if (t.startsWith("|")) {
      const taken = takeWhile((l) => l.trim().startsWith("|")).map((l) => l.trim());
      html += taken.length > 1 ? renderTable(taken) : `<p>${renderInline(taken[0])}</p>`;
    } else if (LIST_ITEM.test(line)) {
      const items = [];
      while (i < lines.length) {
        const item = LIST_ITEM.exec(lines[i]);
        if (item) {
          items.push({ depth: indentDepth(item[1]), ordered: /\d/.test(item[2]), text: item[3] });
        } else if (/^\s{2,}\S/.test(lines[i])) {
          items.at(-1).text += ` ${lines[i].trim()}`;
        } else {
          break;
        }
        i++;
      }
      html += renderList(items);
    } else {
      // A line that would start a block but matched no rule above stands
      // alone; otherwise the paragraph runs to the next blank or block line.
      i++;
      const taken = [t];
      if (!PARAGRAPH_BREAK.test(t)) {
        taken.push(...takeWhile((l) => l.trim() !== "" && !PARAGRAPH_BREAK.test(l.trim())).map((l) => l.trim()));
      }
      html += `<p>${renderInline(taken.join(" "))}</p>`;
    }
  }
  // Blocks the text left open are closed here, so that nothing spills into
  // what follows this text.
  while (open.length) html += open.pop() === "body" ? "</div>" : "</details>";
  return html;
}

export function renderMarkdown(text) {
  return blocks(splitLines(text), 0);
}
