// Keeps the rows of a scrolling list where they stand on screen while the
// pointer rests on them, as far as that hides no row. When rows leave above
// the row under the pointer (a request row after its answer), that row, or
// when it has gone itself the first row after it that is still there, keeps
// its place: the list scrolls back by the shift, and where it cannot, holds
// the room with padding at its top, so no other button slides under the
// pointer. What arrives above the row (a pushed notification unrolling above
// the list, a status line, a new row) first takes that held room back;
// beyond it the rows move down with it: scrolling them in place would slip
// the rows above under what arrived.
//
// The held room goes once the pointer leaves the sheet, once the pointer is
// seen anywhere else (a leave the web view did not report, such as the
// sheet hidden under a resting pointer), once every row it held has gone
// and none is under the pointer (a list emptied by a sign-out), and at any
// change while the pointer is not over the sheet: it never outlives the
// rest it was made for.
//
// `area`: the element whose changes are watched and over which the pointer
// counts; `scroller`: the list's scrolling box; `list`: the rows' parent.
const FOLLOWING_ROWS = 12;

export function holdRowsUnderPointer(area, scroller, list) {
  let pointer = null;
  let rows = null; // [{ node, top }]: the row under the pointer and those after it
  let padTop = 0;
  let ownScroll = null;

  const setPad = (px) => {
    padTop = px;
    list.style.paddingTop = px > 0 ? `${px}px` : "";
  };
  const measure = (first) => {
    rows = [];
    for (let node = first; node && rows.length < FOLLOWING_ROWS; node = node.nextElementSibling) {
      rows.push({ node, top: node.getBoundingClientRect().top });
    }
  };
  // Answers whether a row lies under the pointer.
  const pick = () => {
    rows = null;
    if (!pointer) return false;
    let node = document.elementFromPoint(pointer.x, pointer.y);
    while (node && node.parentElement !== list) node = node.parentElement;
    if (node) measure(node);
    return Boolean(node);
  };
  const release = () => {
    pointer = null;
    rows = null;
    if (padTop !== 0) setPad(0);
  };

  area.addEventListener("pointermove", (event) => {
    pointer = { x: event.clientX, y: event.clientY };
    pick();
  });
  area.addEventListener("pointerleave", release);
  document.addEventListener("pointerover", (event) => {
    if ((pointer || padTop !== 0) && !area.contains(event.target)) release();
  }, { passive: true });
  scroller.addEventListener("scroll", () => {
    if (scroller.scrollTop === ownScroll) return;
    ownScroll = null;
    pick();
  }, { passive: true });

  // Runs after each change, before the page is drawn again.
  new MutationObserver(() => {
    if (!pointer && padTop === 0) return;
    if (!area.matches(":hover")) {
      release();
      return;
    }
    if (!rows) return;
    const held = rows.find((row) => row.node.parentElement === list);
    if (!held) {
      // Redrawn all anew: the hold goes on from the row now under the
      // pointer, if there is one.
      if (!pick()) release();
      return;
    }
    const shift = held.node.getBoundingClientRect().top - held.top;
    if (shift >= 0.5) {
      // Moved down: the held room goes first, then the rows move.
      const fromPad = Math.min(padTop, shift);
      setPad(padTop - fromPad);
      if (shift - fromPad >= 0.5 && pick()) return;
    } else if (shift <= -0.5) {
      // Moved up: scrolled back as far as the list is scrolled, the rest held.
      const scroll = Math.min(scroller.scrollTop, -shift);
      setPad(padTop - shift - scroll);
      if (scroll > 0) {
        scroller.scrollTop -= scroll;
        ownScroll = scroller.scrollTop;
      }
    }
    measure(held.node);
  }).observe(area, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["hidden"] });
}
