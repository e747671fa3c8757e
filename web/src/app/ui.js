// Small pieces of the frame that every page uses: the toast, status lines,
// the server pill and an element maker for text-only elements.
const TOAST_MS = 3200;

const $ = (id) => document.getElementById(id);

let toastTimer = 0;

export function showToast(text, isError = false) {
  const toast = $("toast");
  toast.textContent = text;
  toast.classList.toggle("is-error", isError);
  toast.classList.add("is-shown");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toast.classList.remove("is-shown"), TOAST_MS);
}

export function setStatus(el, text, isError = false) {
  if (!el) return;
  el.textContent = text;
  el.classList.toggle("is-error", isError);
}

export function setServerPill(kind, text) {
  const pill = $("server-pill");
  pill.className = `presence is-${kind}`;
  pill.querySelector(".status-text").textContent = text;
}

// An element with a class and a text, never markup.
export function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}
