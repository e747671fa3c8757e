// The changelog document split into versions, and the small text helpers
// that titles, dates and version names go through. Free of the DOM.

// "## [V0.9.2 Beta] – 2025-03-14": a version section opens; the date part is
// whatever follows, less one en dash or hyphen.
const SECTION_HEADER = /^## \[([^\]]+)\]\s*[–-]?\s*(.*)$/;
const TITLE_LINE = /^###\s/;
export const PICTURE_REF = /!\[([^\]]*)\]\(([^\s)]+)\)/g;
// Pictures whose paths hold one of these are sheets and comparisons, not
// scenes: they make poor heroes.
const NOT_A_HERO = ["sheet", "icons", "cards", "poses", "before_after", "frames", "_qa"];
const LEADING_EMOJI = /^\p{Extended_Pictographic}[\p{Extended_Pictographic}\u{FE0F}\u{200D}]*/u;

export function splitLines(text) {
  return String(text).replaceAll("\r\n", "\n").split("\n");
}

// Titles as plain text: pictures gone, links reduced to their text, no
// emphasis marks, no tags.
export function plainText(text) {
  return String(text)
    .replace(/!\[[^\]]*\]\([^)]*\)/g, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[*_`]/g, "")
    .replace(/<[^>]*>/g, "")
    .trim();
}

// A leading emoji (with its joiners and variation selectors) and the rest.
export function splitEmoji(text) {
  const value = String(text ?? "");
  const match = LEADING_EMOJI.exec(value);
  if (!match) return { emoji: "", rest: value };
  return { emoji: match[0], rest: value.slice(match[0].length).trimStart() };
}

// The title without its emoji, or the whole title when nothing else is left.
export function titleText(title) {
  return splitEmoji(title).rest || title;
}

export function formatChangelogDate(text) {
  const value = String(text ?? "");
  const match = /(\d{4})-(\d{2})-(\d{2})/.exec(value);
  return match ? `${match[3]}.${match[2]}.${match[1]}` : value;
}

// "V0.9.2 Beta" -> "V0.9.2": the first "Beta", any case, and the white space
// before it.
export function withoutBeta(version) {
  return String(version).replace(/\s*beta/i, "");
}

function heroImage(body) {
  const paths = [...body.matchAll(PICTURE_REF)].map((m) => m[2]);
  const scene = paths.find((p) => !NOT_A_HERO.some((word) => p.toLowerCase().includes(word)));
  return scene ?? paths[0] ?? "";
}

function finishSection(section, index) {
  const body = section.lines.join("\n").replace(/(^|\n)---\s*$/, "").trim();
  const titleLine = section.lines.find((line) => TITLE_LINE.test(line));
  return {
    index,
    version: section.version,
    date: section.date,
    title: titleLine === undefined ? "" : plainText(titleLine.replace(/^###\s+/, "")),
    image: heroImage(body),
    body,
  };
}

// One ChangelogVersion per "## [" section, in document order (newest first);
// anything before the first section is dropped.
export function parseChangelog(text) {
  const sections = [];
  let current = null;
  for (const line of splitLines(text)) {
    const header = SECTION_HEADER.exec(line);
    if (header) {
      current = { version: header[1].trim(), date: header[2].trim(), lines: [] };
      sections.push(current);
    } else if (current) {
      current.lines.push(line);
    }
  }
  return sections.map(finishSection);
}

// The notes the reader shows below the hero: the body without its title line
// and without the line of the hero picture, which the hero already shows.
export function readerText(version) {
  const lines = splitLines(version.body);
  const title = lines.findIndex((line) => TITLE_LINE.test(line));
  if (title >= 0) lines.splice(title, 1);
  if (version.image) {
    const hero = lines.findIndex((line) => {
      const t = line.trim();
      return t.startsWith("![") && t.includes(`(${version.image})`);
    });
    if (hero >= 0) lines.splice(hero, 1);
  }
  return lines.join("\n");
}

// The version list's filter: version, title and body, lower-cased.
export function matchesFilter(version, filter) {
  const wanted = String(filter).trim().toLowerCase();
  if (!wanted) return true;
  return `${version.version} ${version.title} ${version.body}`.toLowerCase().includes(wanted);
}
