// Keeps the rows of a scrolling list where they stand on screen while the
// pointer rests on them. Whatever changes the sheet around them (a pushed
// notification unrolling above the list, a status line appearing, a request
// row leaving after its answer), the row under the pointer, or when that row
// has gone the first row after it that is still there, keeps its place: the
// list scrolls by the shift, and where it cannot, the list holds the room
// with padding at its top or bottom. Once the pointer leaves the sheet the
// held room goes and the list takes its natural place.
//
// `area`: the element whose changes are watched and over which the pointer
// counts; `scroller`: the list's scrolling box; `list`: the rows' parent.
const FOLLOWING_ROWS = 12;

export function holdRowsUnderPointer(area, scroller, list) {
  let pointer = null;
  let rows = null; // [{ node, top }]: the row under the pointer and those after it
  let padTop = 0;
  let padBottom = 0;
  let ownScroll = null;

  const setPads = () => {
    list.style.paddingTop = padTop > 0 ? `${padTop}px` : "";
    list.style.paddingBottom = padBottom > 0 ? `${padBottom}px` : "";
  };
  const measure = (first) => {
    rows = [];
    for (let node = first; node && rows.length < FOLLOWING_ROWS; node = node.nextElementSibling) {
      rows.push({ node, top: node.getBoundingClientRect().top });
    }
  };
  const pick = () => {
    rows = null;
    if (!pointer) return;
    let node = document.elementFromPoint(pointer.x, pointer.y);
    while (node && node.parentElement !== list) node = node.parentElement;
    if (node) measure(node);
  };
  const release = () => {
    pointer = null;
    rows = null;
    padTop = 0;
    padBottom = 0;
    setPads();
  };

  area.addEventListener("pointermove", (event) => {
    pointer = { x: event.clientX, y: event.clientY };
    pick();
  });
  area.addEventListener("pointerleave", release);
  scroller.addEventListener("scroll", () => {
    if (scroller.scrollTop === ownScroll) return;
    ownScroll = null;
    pick();
  }, { passive: true });

  // Runs after each change, before the page is drawn again.
  new MutationObserver(() => {
    const held = rows?.find((row) => row.node.parentElement === list);
    if (!held) return;
    const shift = held.node.getBoundingClientRect().top - held.top;
    if (Math.abs(shift) >= 0.5) {
      let scroll = 0;
      if (shift > 0) {
        const fromPad = Math.min(padTop, shift);
        padTop -= fromPad;
        scroll = shift - fromPad;
        // The rows must reach `scroll` below the box's visible end to scroll so far.
        const reach = scroller.getBoundingClientRect().top + scroller.clientHeight + scroll - list.getBoundingClientRect().bottom;
        if (reach > 0) padBottom += reach;
      } else {
        scroll = -Math.min(scroller.scrollTop, -shift);
        padTop += -shift + scroll;
      }
      setPads();
      if (scroll !== 0) {
        scroller.scrollTop += scroll;
        ownScroll = scroller.scrollTop;
      }
    }
    measure(held.node);
  }).observe(area, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["hidden"] });
}
