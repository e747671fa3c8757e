// Small pieces of the frame that every page uses: the toast, status lines
// and the server pill.
import { $, element, setText } from "./dom.js";

const TOAST_MS = 3200;

let toastTimer = 0;

export function showToast(text, isError = false) {
  const toast = $("toast");
  toast.textContent = text;
  toast.classList.toggle("is-error", isError);
  toast.classList.add("is-shown");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toast.classList.remove("is-shown"), TOAST_MS);
}

// `detail`, when given, follows the text in small print (the technical
// cause behind a German sentence).
export function setStatus(el, text, isError = false, detail = "") {
  if (!el) return;
  el.textContent = text;
  if (detail) el.append(element("small", "status-detail", detail));
  el.classList.toggle("is-error", isError);
}

export function setServerPill(kind, text) {
  const pill = $("server-pill");
  const pillClass = `presence is-${kind}`;
  if (pill.className !== pillClass) pill.className = pillClass;
  setText(pill.querySelector(".status-text"), text);
}
