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

// A CSS url() of an address that may come from the document.
export const cssUrl = (url) => `url("${String(url).replace(/["\\\n]/g, "\\$&")}")`;
