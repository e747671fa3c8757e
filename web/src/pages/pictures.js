// Pictures of the game's documentation, read once per path through the
// launcher (a data address) and kept for the page's life, failures included.
import { callCommand } from "../app/backend.js";

const cache = new Map();

// A data address, or "" when the picture cannot be read.
export function docImage(path) {
  let answer = cache.get(path);
  if (!answer) {
    answer = callCommand("read_doc_image", { rel: path }).then(
      (url) => (typeof url === "string" ? url : ""),
      () => "",
    );
    cache.set(path, answer);
  }
  return answer;
}

// A data address that decodes as a picture, or "" (the picture cannot be
// read, or what was read is no picture).
export async function docPicture(path) {
  const url = await docImage(path);
  if (!url) return "";
  const img = new Image();
  img.src = url;
  return img.decode().then(() => url, () => "");
}

// The form of a picture that cannot be shown: its place says so.
export function markMissing(holder) {
  holder.classList.add("is-missing");
  holder.replaceChildren("Bild nicht verfügbar");
}

// A CSS url() of an address that may come from the document.
export const cssUrl = (url) => `url("${String(url).replace(/["\\\n]/g, "\\$&")}")`;
