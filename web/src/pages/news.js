// Patch notes reader and lightbox. The reader arrives with the patch notes'
// own work; the frame needs the load entry point and the lightbox state.
const lightbox = () => document.getElementById("lightbox");

export async function loadPatchNotes() {}

export function isLightboxOpen() {
  const box = lightbox();
  return Boolean(box) && !box.hidden;
}

export function closeLightbox() {
  const box = lightbox();
  if (!box) return;
  box.classList.remove("is-open");
  box.hidden = true;
}
