// The DOM helpers every module of the page uses: `$` looks an element up by
// id, `element` makes an element with a class and a text, never markup, and
// `setText` changes a text only when it differs, so a redraw with nothing
// new costs the view no layout.
export const $ = (id) => document.getElementById(id);

export function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

export function setText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}
