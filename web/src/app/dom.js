// The two DOM helpers every module of the page uses: `$` looks an element up
// by id, `element` makes an element with a class and a text, never markup.
export const $ = (id) => document.getElementById(id);

export function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}
