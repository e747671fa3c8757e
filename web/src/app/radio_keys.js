// Arrow keys over a group of radio buttons: the choice, and the focus with
// it, moves to the next or the previous one, round at the ends. One place for
// every such group (the join-mode segments, the avatar tiles).

const STEPS = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

// A keydown inside the group; `radios` in their order. Keys other than the
// arrows, and arrows while the focus is on none of them, pass untouched.
export function stepRadios(event, radios) {
  const step = STEPS[event.key];
  const at = radios.indexOf(document.activeElement);
  if (!step || at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  const next = radios[(at + step + radios.length) % radios.length];
  next.focus();
  next.click();
}
